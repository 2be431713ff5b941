// The per-path loop of the driver.
#include "driver/driver.h"

#include <cstdint>
#include <memory>
#include <new>

#include "common/bounds.h"
#include "common/errors.h"
#include "common/utf8.h"
#include "cutter/cutter.h"
#include "platform/console.h"
#include "platform/disk.h"

namespace tamsel {

std::uint64_t pass_size(std::uint64_t looked_up, const platform::archive& file) {
  // A pipe's directory entry says nothing of its bytes: the count read is
  // its size.
  return file.piped() ? file.length() : looked_up;
}

namespace {

void handle(const std::string& path, platform::disk& disk, sink& out) {
  // Before any file call, so that a bad path touches nothing.
  utf8::validate(path);
  const std::uint64_t z = disk.file_size(path);
  const std::unique_ptr<platform::archive> file = disk.open(path);
  cutter(path, *file, pass_size(z, *file), disk, out);
  // A failing close is an error too (an entry named like the archive may
  // have closed it already).
  file->close();
}

}  // namespace

std::optional<std::string> unpack(const std::string& path, platform::disk& disk, sink& out) {
  try {
    handle(path, disk, out);
  } catch (const Exception& e) {
    return e.message();
  } catch (const std::bad_alloc&) {
    return OutOfMemoryException().message();
  }
  return std::nullopt;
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
    if (const std::optional<std::string> failure = unpack(argv[i], disk, out)) {
      println(out, "catch %s", *failure);
      status = 1;
    }
  }
  return status;
}

}  // namespace tamsel
