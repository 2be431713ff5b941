// The program's entry point: binds the driver to the console and holds the
// top-level handler.
#include <new>
#include <string_view>

#include "common/errors.h"
#include "common/writer.h"
#include "driver/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  using namespace tamsel;
  directsink err(platform::write_err, platform::is_terminal(platform::stream::err));
  // Standard output goes out a line at a time on a console and in blocks
  // otherwise; whatever is buffered is written when `out` goes away.
  blocksink out(platform::write_out, platform::is_terminal(platform::stream::out));
  auto report = [&err](std::string_view text) {
    try {
      print(err, "Error: %.*s\n", static_cast<int>(text.size()), text);
    } catch (...) {
      // The message itself cannot be printed: nothing is left to tell.
    }
    return 1;
  };
  try {
    return tamsel::main(platform::arguments(argc, argv), out);
  } catch (const Exception& e) {
    return report(e.printable());
  } catch (const std::bad_alloc&) {
    return report(OutOfMemoryException().printable());
  }
}
