// What both programs do on the console around their work: a line told on
// standard error, and the end of the run, which reports a standard output
// that lost bytes and gives the exit status.
#pragma once

#include <string_view>
#include <type_traits>

#include "common/writer.h"

namespace tamsel {

// Prints one line on `err`, as far as it can be printed.
template <typename... Args>
void tell(sink& err, format<std::type_identity_t<Args>...> fmt, const Args&... args) {
  try {
    println(err, fmt, args...);
  } catch (...) {
    // The message itself cannot be printed: nothing is left to tell.
  }
}

// Ends a run whose exit status so far is `status`. Writes out what `out`
// still holds; when standard output lost bytes, tells so on `err` once, as
// "<prefix>: standard output: <the system's text>" (a reader that went away
// left on purpose and hears nothing). Returns `status` when standard output
// took every byte, otherwise 1.
int end_of_run(blocksink& out, sink& err, std::string_view prefix, int status);

// The console of a program beside the tool: standard error written straight
// through, standard output in blocks, and the lines of both ending as this
// system's text files do (the tool's own end in CR LF everywhere).
struct console {
  console();
  directsink err;
  blocksink out;
};

// Ends a run that was asked only for the program's help or version: prints
// the text that `help` writes (with `help_asked`) or the line "<program>
// <version>" on standard output. Returns end_of_run()'s status for 0.
int help_or_version(console& c, std::string_view program, std::string_view version, bool help_asked,
                    void (*help)(sink&));

}  // namespace tamsel
