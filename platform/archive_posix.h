// What the POSIX back ends share for reading and writing whole files: the
// disk's archive, which the write side opens its inputs and read-backs as
// too, so that one read loop serves every regular file the programs read;
// and the buffers and switch of transfers past the file system's cache.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/disk.h"
#include "platform/newfile.h"

namespace tamsel::platform::posix {

// Returns the regular file open at `fd`, which it owns from then on, as an
// archive named `path`; `info` is the file's fstat. With `direct`, `fd`
// reads past the cache (O_DIRECT): reads go through whole units, and the
// first refusal turns the file back to the cache.
std::unique_ptr<archive> archive_of(std::string path, int fd, const struct stat& info,
                                    bool direct = false);

// Turns the cache bypass (O_DIRECT) of `fd` on or off; false where it
// cannot be. A file system without uncached transfers refuses it here, as
// it would refuse it in an open, which would create the file first.
bool set_direct(int fd, bool on);

// A buffer for transfers past the cache: its start and size are multiples
// of kTransferUnit, and one of at least a large page (2 MiB) is held in
// large pages where the system has them, so that the system pins and maps
// one page for a transfer, not hundreds. Raises std::bad_alloc when it
// cannot be had.
class iobuffer {
 public:
  static constexpr std::size_t kLargePage = std::size_t{2} << 20;

  // Requires: `size` is a non-zero multiple of kTransferUnit.
  explicit iobuffer(std::size_t size);
  iobuffer(const iobuffer&) = delete;
  iobuffer& operator=(const iobuffer&) = delete;
  ~iobuffer();

  std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace tamsel::platform::posix
