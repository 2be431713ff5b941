// The floor of packing: the least work that writes an archive of the
// tool's kind from loose files. It copies the DOS image from STUB, looks at
// each file's size (stat), writes the head (names, records with the sizes),
// then reads each file once, whole, and appends it; one output file, no
// temporary file, no flush, no read back, no checks.
//
//   floor_pack OUT STUB NAME...
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static void die(const char* what) {
  perror(what);
  exit(1);
}

static void put(int fd, const void* data, size_t n) {
  const char* p = data;
  while (n > 0) {
    const ssize_t w = write(fd, p, n);
    if (w <= 0) die("write");
    p += w;
    n -= (size_t)w;
  }
}

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: floor_pack OUT STUB NAME...\n");
    return 2;
  }
  static unsigned char head[65536 + 4];
  static unsigned char data[65536];
  const int stub = open(argv[2], O_RDONLY);
  if (stub < 0) die(argv[2]);
  if (read(stub, head, 6) != 6) die("read");
  const unsigned end = ((head[5] * 256u + head[4]) * 512u + head[3] * 256u + head[2] - 512u) & 0xFFFF;
  if (pread(stub, head, end, 0) != (ssize_t)end) die("read");
  close(stub);
  size_t at = end;
  memset(head + at, 0, 4);
  at += 4;
  const int n = argc - 3;
  for (int i = 0; i < n; ++i) {
    const size_t len = strlen(argv[3 + i]);
    memcpy(head + at, argv[3 + i], len + 1);
    at += len + 1;
  }
  head[at++] = 0;
  for (int i = 0; i < n; ++i) {
    struct stat info;
    if (stat(argv[3 + i], &info) != 0) die(argv[3 + i]);
    memset(head + at, 0, 6);
    head[at + 2] = (unsigned char)(info.st_size & 0xFF);
    head[at + 3] = (unsigned char)(info.st_size >> 8);
    at += 6;
  }
  const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (out < 0) die(argv[1]);
  put(out, head, at);
  for (int i = 0; i < n; ++i) {
    const int fd = open(argv[3 + i], O_RDONLY);
    if (fd < 0) die(argv[3 + i]);
    const ssize_t got = read(fd, data, sizeof data);
    if (got < 0) die("read");
    close(fd);
    put(out, data, (size_t)got);
  }
  if (close(out) != 0) die("close");
  return 0;
}
