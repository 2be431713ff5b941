// The whole-archive floor of the benchmark: the least work that unpacks an
// archive of the tool's kind by holding all of it in memory, the way the
// tool did before it streamed. It reads the file once into one malloc'd
// block (plain small pages, no huge-page mapping) and then does only open,
// write and close per entry: no bounds checks, no name checks, no listing,
// no error handling. floor_stream.c is the floor of the streaming tool.
//
//   floor ARCHIVE      (in the directory that receives the entries)
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned u16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  unsigned char* img = malloc((size_t)st.st_size + 1);
  read(fd, img, (size_t)st.st_size);
  close(fd);
  img[st.st_size] = 0;  // Ends the name scan of a list cut short.

  // The names follow the DOS image; they are already zero-ended in the
  // image, so each one is a ready path. One pass counts them ...
  size_t first = ((u16(img + 4) * 512u + u16(img + 2) - 512u) & 0xFFFF) + 4;
  size_t p = first, n = 0;
  while (img[p] != 0) {
    p += strlen((const char*)img + p) + 1;
    ++n;
  }
  size_t record = p + 1;
  size_t offset = (record + 6 * n) & 0xFFFF;

  // ... and the second walks them beside their records.
  p = first;
  for (size_t i = 0; i < n; ++i, record += 6) {
    unsigned size = u16(img + record + 2);
    int out = open((const char*)img + p, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (size != 0) write(out, img + offset, size);
    close(out);
    offset += size;
    p += strlen((const char*)img + p) + 1;
  }
  return 0;
}
