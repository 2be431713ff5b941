// The start-up reference of the benchmark, built with gcc -static -O2: the
// system calls the tool makes on a small archive and little else. It opens
// the archive, reads it in one call, closes it, opens (O_CREAT | O_EXCL),
// writes and closes each entry's file, and writes the listing in one call.
// Against it, the tool's run on a 2-entry archive is almost all start-up:
// loading, relocation, the C++ run time's set-up and exit.
//
//   start_static ARCHIVE      (in an empty directory; archives up to 64 KiB)
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static unsigned char img[65536 + 1];
static char listing[65536];

static unsigned u16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) return 1;
  ssize_t got = read(fd, img, sizeof img - 1);
  close(fd);
  if (got < 6) return 1;

  size_t first = ((u16(img + 4) * 512u + u16(img + 2) - 512u) & 0xFFFF) + 4;
  size_t p = first, n = 0;
  while (p < (size_t)got && img[p] != 0) {
    p += strlen((const char*)img + p) + 1;
    ++n;
  }
  size_t record = p + 1;
  size_t offset = (record + 6 * n) & 0xFFFF;
  int len = snprintf(listing, sizeof listing,
                     "\r\n[%s]\r\nfile name     : offset  : size\r\n"
                     "-------------------------------\r\n", argv[1]);
  p = first;
  for (size_t i = 0; i < n; ++i, record += 6) {
    unsigned size = u16(img + record + 2);
    const char* name = (const char*)img + p;
    if (offset + size > (size_t)got) return 1;
    len += snprintf(listing + len, sizeof listing - len, "%13s : 0x%05zx : %5u\r\n",
                    name, offset, size);
    int out = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (out < 0) return 1;
    if (size != 0 && write(out, img + offset, size) != (ssize_t)size) return 1;
    if (close(out) != 0) return 1;
    offset += size;
    p += strlen(name) + 1;
  }
  return write(1, listing, (size_t)len) == len ? 0 : 1;
}
