// The floor of the benchmark: the least work that unpacks an archive of the
// tool's kind. It reads the file once and then does only open, write and
// close per entry: no bounds checks, no name checks, no listing, no error
// handling. Whatever the tool costs above this is the price of what it adds.
//
//   floor ARCHIVE      (in the directory that receives the entries)
#include <fcntl.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds the file the way the tool holds a large one: in an anonymous
// mapping aligned to and marked for huge pages, since faulting in small
// pages would cost more than all the entries' writes.
static unsigned char* buffer(size_t n) {
  const size_t huge = 2u << 20;
  size_t span = (n + 1 + huge - 1) / huge * huge;
  uintptr_t base = (uintptr_t)mmap(NULL, span + huge, PROT_READ | PROT_WRITE,
                                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  unsigned char* p = (unsigned char*)((base + huge - 1) / huge * huge);
  madvise(p, span, MADV_HUGEPAGE);
  return p;
}

static unsigned u16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY);
  struct stat st;
  fstat(fd, &st);
  unsigned char* img = buffer((size_t)st.st_size);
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
