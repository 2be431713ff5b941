// The program's entry point: binds the driver to the console, holds the
// top-level handler and tells when standard output lost bytes.
#include <string_view>

#include "common/errors.h"
#include "common/writer.h"
#include "driver/driver.h"
#include "driver/run.h"
#include "platform/console.h"
#include "platform/disk.h"

int main(int argc, char** argv) {
  using namespace tamsel;
  console io(lineends::tool);
  // The top-level handler's line for memory that ran out.
  end_when_memory_is_gone(io.out, io.err, "Error: Out of memory", 1);
  int status = 1;
  try {
    status = as_tool_error([&] {
      return tamsel::main(platform::arguments(argc, argv), platform::system_disk(), io.out);
    });
  } catch (const Exception& e) {
    const std::string_view text = e.printable();
    tell(io.err, "Error: %.*s", static_cast<int>(text.size()), text);
  }
  return end_of_run(io.out, io.err, "Error", status);
}
