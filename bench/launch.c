// Runs one program and reports what it cost. The benchmark starts every
// extractor through this small process rather than straight from Python:
// a child's peak resident size counts the memory it was forked with, and a
// fork of the Python interpreter would add the interpreter's megabytes.
//
//   launch [-n N] REPORT PROGRAM [ARG...]
//
// writes "status user-seconds system-seconds peak-resident-KiB wall-seconds"
// to the file REPORT. The program keeps this process's working directory,
// standard input, output and error.
//
// With -n N the program runs N times, one after the other, for start-up
// figures: the report then holds the children's summed user and system
// seconds, the largest peak resident size, the summed wall seconds and the
// status of the last run (the first that fails stops the series). Between
// two runs, in this process and so outside the children's figures, every
// file in the working directory is removed, so that each run starts in an
// empty directory: use -n only in a directory made for it.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double seconds(struct timeval t) { return t.tv_sec + t.tv_usec / 1e6; }

// Removes every entry but "." and ".." of the working directory; returns
// 0, or -1 when one cannot be removed.
static int empty_cwd(void) {
  DIR* dir = opendir(".");
  if (dir == NULL) return -1;
  int result = 0;
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (unlinkat(dirfd(dir), e->d_name, 0) != 0) result = -1;
  }
  closedir(dir);
  return result;
}

int main(int argc, char** argv) {
  long runs = 1;
  int at = 1;
  if (argc > 2 && strcmp(argv[1], "-n") == 0) {
    char* end;
    runs = strtol(argv[2], &end, 10);
    if (*end != '\0' || runs < 1) {
      fputs("launch: -n needs a count of at least 1\n", stderr);
      return 2;
    }
    at = 3;
  }
  if (argc < at + 2) {
    fputs("usage: launch [-n N] REPORT PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  const char* report_path = argv[at];
  char** program = argv + at + 1;

  double user = 0, system = 0, wall = 0;
  long rss_kib = 0;
  int code = 0;
  for (long r = 0; r < runs; ++r) {
    if (r > 0 && empty_cwd() != 0) return perror("launch: emptying ."), 2;
    struct timespec start, stop;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = fork();
    if (pid < 0) return perror("fork"), 2;
    if (pid == 0) {
      execv(program[0], program);
      perror(program[0]);
      _exit(127);
    }
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) return perror("wait4"), 2;
    clock_gettime(CLOCK_MONOTONIC, &stop);
    user += seconds(usage.ru_utime);
    system += seconds(usage.ru_stime);
    if (usage.ru_maxrss > rss_kib) rss_kib = usage.ru_maxrss;
    wall += (stop.tv_sec - start.tv_sec) + (stop.tv_nsec - start.tv_nsec) / 1e9;
    code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0) break;
  }

  FILE* report = fopen(report_path, "w");
  if (report == NULL) return perror(report_path), 2;
  fprintf(report, "%d %.6f %.6f %ld %.6f\n", code, user, system, rss_kib, wall);
  return fclose(report) == 0 ? 0 : 2;
}
