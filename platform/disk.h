// The file system as the tool uses it, in standard types only: the archives
// it reads and the entry files it writes.
// One back end per system defines these (platform_posix.cc,
// platform_win32.cc); nothing else in the tool includes an OS header. The
// console and the process are in platform/console.h.
//
// The two sides of the seam fail in two ways. What concerns the archive
// (file_size(), open(), and an archive's reads and close()) raises
// FileException, the path and the system's text, which ends the archive's
// pass on its "catch" line. What concerns an entry file (create(), and an
// entry file's write(), restart() and close()) returns a verdict instead:
// no file, 0 bytes stored, false. The cutter turns a verdict into its own
// error about the entry's name; the system's reason is not kept. Memory
// that cannot be had raises std::bad_alloc on both sides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/source.h"

namespace tamsel::platform {

// Which file a name leads to: its device (volume) and its number there,
// and, where the system has them, its size and its last modification and
// change times (nanoseconds since the epoch). A back end compares them its
// own way: one file can show under two devices, as through an overlay mount
// and the directory beneath it.
struct fileid {
  std::uint64_t device = 0;
  std::uint64_t node = 0;
  std::uint64_t size = 0;
  std::int64_t modified = 0;
  std::int64_t changed = 0;
};

// An archive open for reading, shared with other readers.
class archive : public source {
 public:
  // Returns the identity of the open file; none once it is closed.
  virtual std::optional<fileid> identity() const = 0;

  // Returns true when the file is a pipe (or FIFO), which can be read only
  // once, from start to end: it was read to its end when it was opened, and
  // length() is the count of bytes read.
  virtual bool piped() const = 0;

  // Closes the file unless it is closed already. Raises FileException when
  // the system reports a failure. Requires: nothing is read from it
  // afterwards.
  virtual void close() = 0;
};

// An entry file open for writing, unshared, only while its bytes are
// written. The bytes go from its start on, over whatever an existing file
// held there.
class outfile {
 public:
  virtual ~outfile() = default;

  // Readies the file for `size` bytes, before the first write, so that its
  // end is settled before any of its bytes changes. An existing file longer
  // than `size` is cut to length 0 here, as a truncating open would cut it,
  // which frees its blocks; a cut that the system refuses (a sealed memory
  // file, a file system that cannot truncate, on Windows a file that
  // another process has mapped, of any size) leaves the file unchanged.
  // Returns false for a file to be dropped, unchanged, as one that could
  // not be created.
  virtual bool fit(std::uint64_t /*size*/) { return true; }

  // Writes up to `n` bytes after those written before and returns how many
  // were stored; 0 when the file takes no more.
  virtual std::size_t write(const std::uint8_t* data, std::size_t n) = 0;

  // Called after write() stored nothing. Returns true when the file was
  // there before this open and held bytes, the write failed for want of
  // space (a full disk or a used-up quota, as the back end's system reports
  // it), and the file has now been cut to length 0, so that the entry can
  // be written again from its first byte: writing over an existing file
  // can need new blocks (a hole, a copy-on-write file system) where a
  // truncating open would have freed the old ones first.
  // From then on the file counts as new, so a second failure stands.
  // Returns false, changing nothing, for any other failure. A back end
  // keeps the reason of its last failed write for this; the default is
  // for files that never run short of space.
  virtual bool restart() { return false; }

  // Closes the file, which fit() has settled to end after the entry's
  // bytes. After a write that failed, a back end cuts off what an existing
  // file still held beyond the bytes written, so that it ends as a
  // truncating open would have left it. Returns false when the system
  // reports a failure.
  virtual bool close() = 0;
};

// What creating an entry file gave: one of the three below.
struct created {
  // The name was refused; no file was made or changed.
  static created refused() { return {}; }
  // The name leads to the open archive, which was not changed: it has to be
  // closed before its file is written.
  static created archive_itself() { return {nullptr, true}; }
  // The entry file, open for writing.
  static created made(std::unique_ptr<outfile> file) { return {std::move(file), false}; }

  std::unique_ptr<outfile> file;  // none when the name was refused
  bool leads_to_archive = false;  // as archive_itself() gives it
};

// The file system as the tool uses it: abstract, so that tests can make it
// fail on purpose.
class disk {
 public:
  virtual ~disk() = default;

  // Returns the 64-bit size of the first directory entry that `path` names.
  // Raises FileException with the system's text when there is none.
  // Requires: `path` is well-formed UTF-8.
  virtual std::uint64_t file_size(const std::string& path) = 0;

  // Opens the existing file at `path` for reading; a pipe is read to its end
  // into memory (a FIFO's open waits for a writer). Raises FileException
  // when it cannot be opened or read or is a directory, and
  // std::bad_alloc when a pipe's bytes cannot be held.
  // Requires: `path` is well-formed UTF-8.
  virtual std::unique_ptr<archive> open(const std::string& path) = 0;

  // Creates the entry file whose name is made of `parts` (its components,
  // between separators), relative to the working directory, for writing
  // only:
  // 1. A name that this system would send elsewhere than to a plain file
  //    inside the working directory is refused.
  // 2. A new name is created as an empty file.
  // 3. A name that exists as anything but a regular file (also at the end
  //    of a symbolic link) is refused without being opened.
  // 4. A name that leads to the file that `open_archive` has open changes
  //    no byte: no file is given, and `leads_to_archive` is set. Once
  //    `open_archive` is closed its identity is none, and no name leads to
  //    it: asked again then, create() goes on to step 5.
  // 5. An existing regular file is opened as it is, to be written over from
  //    its start (fit() cuts a longer one first): the same file, so its
  //    links, mode and owner stay, but its set-ID bits are dropped. On
  //    POSIX what a link leads to is pinned, looked at through the pin and
  //    opened for writing through it, so that nothing the link is turned
  //    to since is opened; a lease is waited for through such a pin.
  // Requires: each part is well-formed UTF-8, not "..", and the name is
  // neither absolute nor drive-prefixed.
  virtual created create(const std::vector<std::string_view>& parts,
                         const archive& open_archive) = 0;
};

// Returns the system's file system.
disk& system_disk();

}  // namespace tamsel::platform
