// The streaming floor of the benchmark: the least work that unpacks an
// archive of the tool's kind the way the tool does it, in constant memory.
// It reads the archive's head (the DOS image, the names and the records)
// into memory, then the entries' data forward through one reused 1 MiB
// buffer, and per entry opens the file (O_CREAT | O_EXCL first, and O_TRUNC
// on a file that is already there), writes it in one call and closes it. No
// bounds checks, no name checks, no listing.
//
// With --in-place, the floor over files that are there already: each file
// is opened with O_CREAT and without O_TRUNC, looked at with fstat, written
// over from its start and cut after the entry's bytes where it was longer.
// With --truncate, the floor of a truncating open: each file is opened
// once with O_CREAT | O_TRUNC, written and closed.
//
//   floor_stream [--in-place | --truncate] ARCHIVE   (in the directory that receives the entries)
//
// Its limits, which the benchmark's archives keep to: the head must fit in
// the first 1 MiB read, and the file must hold every entry's bytes.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#define CHUNK ((size_t)1 << 20)

static unsigned u16(const unsigned char* p) { return p[0] | (unsigned)p[1] << 8; }

int main(int argc, char** argv) {
  int in_place = argc == 3 && strcmp(argv[1], "--in-place") == 0;
  int truncate = argc == 3 && strcmp(argv[1], "--truncate") == 0;
  if (argc != 2 + in_place + truncate) return 2;
  int fd = open(argv[1 + in_place + truncate], O_RDONLY);
  unsigned char* buf = malloc(CHUNK);
  ssize_t got = read(fd, buf, CHUNK);
  if (got <= 0) return 2;
  size_t have = (size_t)got;

  // The head: the names after the DOS image, then one 6-byte record each.
  size_t first = ((u16(buf + 4) * 512u + u16(buf + 2) - 512u) & 0xFFFF) + 4;
  size_t p = first, n = 0;
  while (p < have && buf[p] != 0) {
    p += strnlen((const char*)buf + p, have - p) + 1;
    ++n;
  }
  size_t record = p + 1;
  size_t end = record + 6 * n;
  if (end > have) return 2;  // A head beyond the first read.
  // The head is kept apart: the buffer is reused for the data, and the
  // first data start, taken modulo 65536, may lie inside the head.
  unsigned char* head = malloc(end);
  memcpy(head, buf, end);
  size_t pos = end & 0xFFFF;

  const char* name = (const char*)head + first;
  for (size_t i = 0; i < n; ++i, record += 6) {
    size_t size = u16(head + record + 2);
    if (pos + size > have) {
      // Keeps the unwritten tail and refills the buffer behind it.
      memmove(buf, buf + pos, have - pos);
      have -= pos;
      pos = 0;
      got = read(fd, buf + have, CHUNK - have);
      if (got > 0) have += (size_t)got;
      if (size > have) return 1;  // The file ends inside this entry.
    }
    if (in_place) {
      int out = open(name, O_WRONLY | O_CREAT, 0666);
      struct stat st;
      fstat(out, &st);
      if (size != 0) write(out, buf + pos, size);
      if ((size_t)st.st_size > size) ftruncate(out, (off_t)size);
      close(out);
    } else if (truncate) {
      int out = open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (size != 0) write(out, buf + pos, size);
      close(out);
    } else {
      int out = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (out < 0 && errno == EEXIST) out = open(name, O_WRONLY | O_TRUNC);
      if (size != 0) write(out, buf + pos, size);
      close(out);
    }
    pos += size;
    name += strlen(name) + 1;
  }
  return 0;
}
