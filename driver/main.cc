// The program's entry point: binds the driver to the console, holds the
// top-level handler and tells when standard output lost bytes.
#include <new>
#include <string_view>

#include "common/errors.h"
#include "common/writer.h"
#include "driver/driver.h"
#include "platform/console.h"
#include "platform/disk.h"

namespace {

// Prints one line on standard error, as far as it can be printed.
template <typename... Args>
void tell(tamsel::sink& err, tamsel::format<std::type_identity_t<Args>...> fmt,
          const Args&... args) {
  try {
    print(err, fmt, args...);
  } catch (...) {
    // The message itself cannot be printed: nothing is left to tell.
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamsel;
  platform::start();
  directsink err(platform::write_err, platform::is_terminal(platform::stream::err));
  // Standard output goes out a line at a time on a console and in blocks
  // otherwise.
  blocksink out(platform::write_out, platform::is_terminal(platform::stream::out));
  int status = 1;
  try {
    status = tamsel::main(platform::arguments(argc, argv), platform::system_disk(), out);
  } catch (const Exception& e) {
    const std::string_view text = e.printable();
    tell(err, "Error: %.*s\n", static_cast<int>(text.size()), text);
  } catch (const std::bad_alloc&) {
    tell(err, "Error: %s\n", OutOfMemoryException().printable());
  }
  // The listing is the lesser product: a standard output that failed never
  // stopped the unpacking, and is told about once, after the last path. A
  // reader that went away left on purpose and hears nothing.
  out.flush();
  const platform::delivery d = platform::out_delivery();
  if (d.what == platform::delivery::state::lost) {
    tell(err, "Error: standard output: %s\n", d.reason);
  }
  return d.what == platform::delivery::state::complete ? status : 1;
}
