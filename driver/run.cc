// The console of a run and its end, the same for every program.
#include "driver/run.h"

#include <cstdlib>
#include <exception>

#include "platform/console.h"

namespace tamsel {
namespace {

// What end_when_memory_is_gone() was given.
struct lastwords {
  blocksink* out = nullptr;
  sink* err = nullptr;
  std::string_view line;
  int status = 1;
  std::terminate_handler before = nullptr;
};
lastwords last;

[[noreturn]] void terminated() {
  if (std::current_exception() == nullptr && last.out != nullptr) {
    // Nothing here allocates: the sinks write from their own buffers.
    last.out->flush();
    if (!last.line.empty()) {
      last.err->write(last.line.data(), last.line.size());
      const std::string_view end = last.err->line_end();
      last.err->write(end.data(), end.size());
    }
    std::_Exit(last.status);
  }
  if (last.before != nullptr) last.before();
  std::abort();
}

}  // namespace

void end_when_memory_is_gone(blocksink& out, sink& err, std::string_view line, int status) {
  last.out = &out;
  last.err = &err;
  last.line = line;
  last.status = status;
  last.before = std::set_terminate(terminated);
}

detail::startedprocess::startedprocess() { platform::start(); }

console::console(lineends ends)
    : err(platform::write_err, platform::is_terminal(platform::stream::err)),
      out(platform::write_out, platform::is_terminal(platform::stream::out)) {
  if (ends == lineends::system) {
    err.set_line_end(platform::line_end());
    out.set_line_end(platform::line_end());
  }
}

int end_of_run(blocksink& out, sink& err, std::string_view prefix, int status) {
  // The listing is the lesser product: a standard output that failed never
  // stopped the work, and is told about once, after the last path.
  out.flush();
  const platform::delivery d = platform::out_delivery();
  if (d.what == platform::delivery::state::lost) {
    tell(err, "%s: standard output: %s", prefix, d.reason);
  }
  return d.what == platform::delivery::state::complete ? status : 1;
}

int help_or_version(console& c, std::string_view program, std::string_view version, bool help_asked,
                    void (*help)(sink&)) {
  if (help_asked) {
    help(c.out);
  } else {
    tell(c.out, "%s %s", program, version);
  }
  return end_of_run(c.out, c.err, program, 0);
}

}  // namespace tamsel
