// Runs one program and reports what it cost. The benchmark starts every
// extractor through this small process rather than straight from Python:
// a child's peak resident size counts the memory it was forked with, and a
// fork of the Python interpreter would add the interpreter's megabytes.
//
//   launch REPORT PROGRAM [ARG...]
//
// writes "status user-seconds system-seconds peak-resident-KiB wall-seconds"
// to the file REPORT. The program keeps this process's working directory,
// standard input, output and error.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: launch REPORT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  struct timespec start, stop;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return perror("fork"), 2;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return perror("wait4"), 2;
  clock_gettime(CLOCK_MONOTONIC, &stop);

  FILE* report = fopen(argv[1], "w");
  if (report == NULL) return perror(argv[1]), 2;
  fprintf(report, "%d %.6f %.6f %ld %.6f\n",
          WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
          seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss,
          (stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9);
  return fclose(report) == 0 ? 0 : 2;
}
