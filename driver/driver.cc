// The per-path loop of the driver.
#include "driver/driver.h"

#include <cstdint>
#include <memory>
#include <new>

#include "common/bounds.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "cutter/cutter.h"
#include "platform/platform.h"

namespace tamsel {
namespace {

void handle(const std::string& path, platform::disk& disk, sink& out) {
  // Before any file call, so that a bad path touches nothing.
  utf8::validate(path);
  std::uint64_t z = disk.file_size(path);
  const std::unique_ptr<platform::archive> file = disk.open(path);
  // A pipe's directory entry says nothing of its bytes: the count read is
  // its size.
  if (file->piped()) z = file->length();
  cutter(path, *file, z, disk, out);
  // A failing close is an error too (an entry named like the archive may
  // have closed it already).
  file->close();
}

}  // namespace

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
    try {
      handle(argv[i], disk, out);
    } catch (const Exception& e) {
      println(out, "catch %s", e.message());
      status = 1;
    } catch (const std::bad_alloc&) {
      println(out, "catch %s", OutOfMemoryException().message());
      status = 1;
    }
  }
  return status;
}

}  // namespace tamsel
