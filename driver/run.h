// What every program does on the console around its work: the console set
// up, a line told on standard error, and the end of the run, which reports
// a standard output that lost bytes and gives the exit status.
#pragma once

#include <string_view>
#include <type_traits>

#include "common/sink.h"
#include "common/writer.h"

namespace tamsel {

// How a program's lines end: in the tool's CR LF on every system, or in
// the line end of the system's text files.
enum class lineends { tool, system };

namespace detail {

// Readies the process for a run (platform::start()) when made. A base of
// console, so that it comes before the streams are looked at.
struct startedprocess {
  startedprocess();
};

}  // namespace detail

// The console of a run, made first thing in main(): the process readied,
// standard error written straight through, standard output a line at a
// time on a console and in blocks otherwise, both ending their lines as
// `ends` says.
class console : private detail::startedprocess {
 public:
  explicit console(lineends ends);
  console(const console&) = delete;
  console& operator=(const console&) = delete;

  directsink err;
  blocksink out;
};

// Prints one line on `err`, as far as it can be printed.
template <typename... Args>
void tell(sink& err, format<std::type_identity_t<Args>...> fmt, const Args&... args) {
  try {
    println(err, fmt, args...);
  } catch (...) {
    // The message itself cannot be printed: nothing is left to tell.
  }
}

// Makes a run that memory cannot carry end cleanly instead of aborting.
// Where memory runs out so far that not even its exception can be raised
// (the C++ run time's reserve for exceptions could not be had at
// start-up, which happens just above the smallest address space the
// program loads in), std::terminate is called with no exception in
// flight; in these programs, which start no thread and rethrow nothing
// outside a handler, nothing else does that. The process then writes out
// what `out` holds, prints `line` (unless empty) on `err` and exits with
// `status` at once. Any other end by std::terminate stays the run time's.
// Call it first in main, with sinks that live until the process ends.
void end_when_memory_is_gone(blocksink& out, sink& err, std::string_view line, int status);

// Ends a run whose exit status so far is `status`. Writes out what `out`
// still holds; when standard output lost bytes, tells so on `err` once, as
// "<prefix>: standard output: <the system's text>" (a reader that went away
// left on purpose and hears nothing). Returns `status` when standard output
// took every byte, otherwise 1.
int end_of_run(blocksink& out, sink& err, std::string_view prefix, int status);

// Ends a run that was asked only for the program's help or version: prints
// the text that `help` writes (with `help_asked`) or the line "<program>
// <version>" on standard output. Returns end_of_run()'s status for 0.
int help_or_version(console& c, std::string_view program, std::string_view version, bool help_asked,
                    void (*help)(sink&));

}  // namespace tamsel
