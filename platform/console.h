// What the tool needs of the process and its console, in standard types
// only: the arguments, the program's own path, and the two text streams
// with what became of standard output. One back end per system defines
// these (platform_posix.cc, platform_win32.cc); the file system is in
// platform/disk.h.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tamsel::platform {

// Returns the argument vector: element 0 is the program as it was started
// (as typed, which may be a relative path or a link), then the command-line
// arguments in order, as UTF-8 bytes, with no wildcard expansion. `argc` and
// `argv` are what the C run time passed to main; a back end may ignore them.
std::vector<std::string> arguments(int argc, char** argv);

// Returns the full path of the running executable as the system reports it,
// or `started` (element 0 of arguments()) when the system cannot tell. The
// system is asked at each call, so that a run that never shows the path
// never pays for it.
std::string program_path(const std::string& started);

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

// Writes all `n` bytes to standard output, as they are, also to a console,
// which write_out() gives characters: bytes that need not be text.
void write_out_bytes(const char* data, std::size_t n);

// Returns the line end of this system's text: LF on POSIX, CR LF on Windows.
std::string_view line_end();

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
