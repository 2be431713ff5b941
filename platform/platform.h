// What the tool needs of the operating system, in standard types only. One
// back end per system defines these functions; nothing else in the tool
// includes an OS header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/image.h"

namespace tamsel::platform {

// Returns the argument vector: element 0 is the full path of the running
// executable as the system reports it, then the command-line arguments in
// order, as UTF-8 bytes, with no wildcard expansion. `argc` and `argv` are
// what the C run time passed to main; a back end may ignore them.
std::vector<std::string> arguments(int argc, char** argv);

// Returns the 64-bit size of the first directory entry that `path` names.
// Raises FileException with the system's text when there is none.
// Requires: `path` is well-formed UTF-8.
std::uint64_t file_size(const std::string& path);

// Reads the file at `path` whole. Raises FileException when it cannot be
// opened, read to its full length or closed, and OutOfMemoryException when
// its length cannot be held in memory.
// Requires: `path` is well-formed UTF-8.
image read_file(const std::string& path);

// An output file for one entry, open only while its bytes are written.
class outfile {
 public:
  outfile() = default;
  outfile(const outfile&) = delete;
  outfile& operator=(const outfile&) = delete;
  // Closes the file if it is still open, ignoring any failure.
  ~outfile();

  // Creates `name` relative to the working directory for writing only,
  // unshared, truncating an existing file. Returns false when it cannot be
  // created, or when the name would reach something other than a plain file
  // inside the working directory on this system.
  // Requires: `name` is well-formed UTF-8 and relative.
  bool create(std::string_view name);

  // Writes up to `n` bytes and returns how many were stored; 0 when the file
  // takes no more.
  std::size_t write(const std::uint8_t* data, std::size_t n);

  // Closes the file. Returns false when the system reports a failure.
  bool close();

 private:
  std::intptr_t handle_ = -1;
};

// Readies the process before anything is written. A standard descriptor
// that is closed at start is opened on the null device, so that no entry
// file can take its place (a closed standard output counts as failed), and
// a write to a pipe whose reader left or past a file-size limit fails
// instead of ending the process.
void start();

// The two text streams of the console.
enum class stream { out, err };

// Returns true when `s` is a terminal (a console), false for a file or pipe.
bool is_terminal(stream s);

// Writes all `n` bytes to standard output, as they are, waiting while the
// stream would block. After the first failure nothing more is written;
// out_delivery() tells what happened.
void write_out(const char* data, std::size_t n);

// Writes all `n` bytes to standard error, as they are.
void write_err(const char* data, std::size_t n);

// What became of the bytes written to standard output.
struct delivery {
  enum class state {
    complete,     // every byte was taken
    reader_gone,  // the reading end went away: the reader left on purpose
    lost,         // bytes were lost; `reason` is the system's text
  };
  state what = state::complete;
  std::string reason;
};

// Returns what became of standard output so far.
delivery out_delivery();

}  // namespace tamsel::platform
