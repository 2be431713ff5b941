// The file system for a program that writes whole files: its inputs opened
// and looked at, and a new file beside the one it is to replace, written,
// flushed, read back and only then renamed over it, so that a kill leaves
// the old file or the new one, never a mix. In standard types only; one
// back end per system (newfile_posix.cc, newfile_win32.cc). Failures raise
// FileException with the target's path and the system's text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace tamsel::platform {

// The unit of the transfers that go past a file system's cache: their
// offsets, lengths and buffers are multiples of it. A multiple of every
// logical block size in common use.
inline constexpr std::size_t kTransferUnit = 4096;

// A new file beside its target, named ".TARGET.tamsel-pack-XXXXXX" in the
// target's directory. Removed when it is destroyed, unless it was put in
// place; a signal that ends the program removes it too.
class newfile {
 public:
  virtual ~newfile() = default;

  // Appends the `n` bytes at `data`.
  virtual void write(const std::uint8_t* data, std::size_t n) = 0;

  // Returns room for the bytes that come next, at least one byte, to be
  // filled there and appended by commit(): so a reader's bytes go to the
  // file without a copy. The room is the file's own until the next call.
  // Once the file is flushed the room is a buffer for reading it back; the
  // room of a file written past the cache starts on a kTransferUnit, so
  // that its reads from such an offset go straight into it.
  virtual std::span<std::uint8_t> room() {
    spare_.resize(kSpare);
    return spare_;
  }

  // Appends the first `n` bytes of the room that room() gave.
  // Requires: `n` is at most its size.
  virtual void commit(std::size_t n) { write(spare_.data(), n); }

  // Writes the `n` bytes at `data` from `offset`, over bytes written before.
  // Requires: offset + n is at most the bytes written so far.
  virtual void write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) = 0;

  // Pushes what was written to the disk.
  virtual void flush() = 0;

  // Returns the file open for reading, as written so far.
  virtual std::unique_ptr<archive> read_back() = 0;

  // Renames the file over its target and makes the rename last (on POSIX,
  // the directory is flushed too). From then on it is no longer removed.
  virtual void replace() = 0;

 private:
  static constexpr std::size_t kSpare = std::size_t{1} << 16;
  std::vector<std::uint8_t> spare_;  // the room of a file that has none of its own
};

// What stands at a path, its links followed.
struct found {
  fileid id;
  bool regular = false;  // a regular file, not a directory, device or pipe
};

class newfiles {
 public:
  virtual ~newfiles() = default;

  // Returns what `path` names, or none when nothing is there.
  // Requires: `path` is well-formed UTF-8.
  virtual std::optional<found> look(const std::string& path) = 0;

  // Opens the file at `path` for reading, shared with other readers, and
  // returns it; none when `path` names something else than a regular file
  // (a directory, a device, a FIFO, which is not waited on). Raises
  // FileException when nothing is there or it cannot be opened.
  // Requires: `path` is well-formed UTF-8.
  virtual std::unique_ptr<archive> open_regular(const std::string& path) = 0;

  // Returns true when `a` and `b` are one file (also under two names: a
  // link or a hard link).
  virtual bool same(const fileid& a, const fileid& b) const = 0;

  // Creates the new, empty file beside `target`. With `keep`, it takes the
  // mode of the existing target (and its owner, where the system allows).
  virtual std::unique_ptr<newfile> beside(const std::string& target, bool keep) = 0;
};

// Returns the system's write side.
newfiles& system_newfiles();

// Returns the path of the entry file that `parts` name as the system's disk
// creates it in `directory` (the working directory when empty).
std::string entry_path(const std::string& directory, const std::vector<std::string_view>& parts);

}  // namespace tamsel::platform
