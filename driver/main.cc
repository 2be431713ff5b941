// The program's entry point: binds the driver to the console, holds the
// top-level handler and tells when standard output lost bytes.
#include <new>
#include <string_view>

#include "common/errors.h"
#include "common/writer.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace tamsel;
  platform::start();
  directsink err(platform::write_err);
  // Standard output goes out a line at a time on a console and in blocks
  // otherwise.
  blocksink out(platform::write_out, platform::is_terminal(platform::stream::out));
  auto report = [&err](std::string_view format, std::string_view text) {
    try {
      print(err, format, {static_cast<int>(text.size()), text});
    } catch (...) {
      // The message itself cannot be printed: nothing is left to tell.
    }
    return 1;
  };
  int status;
  try {
    status = tamsel::main(platform::arguments(argc, argv), platform::system_disk(), out);
  } catch (const Exception& e) {
    status = report("Error: %.*s\n", e.printable());
  } catch (const std::bad_alloc&) {
    status = report("Error: %.*s\n", OutOfMemoryException().printable());
  }
  // The listing is the lesser product: a standard output that failed never
  // stopped the unpacking, and is told about once, after the last path. A
  // reader that went away left on purpose and hears nothing.
  out.flush();
  const platform::delivery d = platform::out_delivery();
  if (d.what == platform::delivery::state::lost) {
    report("Error: standard output: %.*s\n", d.reason);
  }
  return d.what == platform::delivery::state::complete ? status : 1;
}
