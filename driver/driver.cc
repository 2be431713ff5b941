// The per-path loop of the driver.
#include "driver/driver.h"

#include <cstdint>
#include <memory>

#include "common/bounds.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "common/writer.h"
#include "cutter/cutter.h"
#include "platform/console.h"
#include "platform/disk.h"

namespace tamsel {

namespace {

// Runs the pass over `path`, noting in `handled` the size it takes and in
// `reached` how far it gets.
void handle(const std::string& path, platform::disk& disk, sink& out, unpacked& handled,
            progress& reached) {
  const forpass opened = open_for_pass(path, disk);
  handled.z = opened.z;
  cutter(path, *opened.file, opened.z, disk, out, reached);
  // A failing close is an error too (an entry named like the archive may
  // have closed it already).
  opened.file->close();
}

}  // namespace

forpass open_for_pass(const std::string& path, platform::disk& disk) {
  utf8::validate(path);
  const std::uint64_t looked_up = disk.file_size(path);
  forpass opened{disk.open(path)};
  opened.z = opened.file->piped() ? opened.file->length() : looked_up;
  return opened;
}

unpacked unpack(const std::string& path, platform::disk& disk, sink& out) {
  unpacked handled;
  progress reached;
  try {
    as_tool_error([&] { handle(path, disk, out, handled, reached); });
  } catch (const Exception& e) {
    handled.failure = caught{e.kind(), e.site(), e.refused(), e.message()};
  }
  handled.recognised = reached.recognised;
  handled.listed = reached.listed;
  handled.done = reached.done;
  return handled;
}

void usage(const std::string& program, sink& out) { println(out, "usage: %s [filename]", program); }

int main(const std::vector<std::string>& argv, platform::disk& disk, sink& out) {
  if (argv.size() == 1) {
    check(!argv.empty(), 89);  // cannot fail: the vector has one element
    // Looked up only here: the path is shown on this line alone.
    usage(platform::program_path(argv[0]), out);
  }
  check(!argv.empty(), 92);  // cannot fail: the platform always gives element 0
  int status = 0;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const unpacked handled = unpack(argv[i], disk, out);
    if (handled.failure) {
      println(out, "catch %s", handled.failure->message);
      status = 1;
    }
  }
  return status;
}

}  // namespace tamsel
