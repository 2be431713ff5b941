// The scratch directory is a test kit sandbox (base/a/b/work), made once per
// process and emptied before each input.
#include "fuzz/harness.h"

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "common/sink.h"
#include "driver/driver.h"
#include "testkit/memorydisk.h"
#include "testkit/outcome.h"
#include "testkit/tempdir.h"

namespace tamsel::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder inside the scratch directory, so that names with directory parts
// ("DATA\X") can succeed.
constexpr const char* kFolder = "DATA";

testkit::sandbox& the_sandbox() {
  static testkit::sandbox s("tamsel-fuzz-");
  return s;
}

// The tool's own handling of one path: GAME.EXE with these bytes, looked up
// at the size that the control byte gives, its entries written for real.
void run_tool(std::string_view bytes, std::uint8_t control, sink& out) {
  testkit::memorydisk disk;
  disk.add("GAME.EXE", std::string(bytes), looked_up_size(control, bytes.size()));
  static_cast<void>(tamsel::main({"tamsel", "GAME.EXE"}, disk, out));
}

std::string shown(std::string_view out) {
  std::string text;
  for (char c : out) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F && c != '\\') {
      text.push_back(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      text += hex;
    }
  }
  return text;
}

}  // namespace

std::uint64_t looked_up_size(std::uint8_t control, std::uint64_t length) {
  if (control == 0) return length;
  if (control < 128) return length + control;
  if (control < 255) {
    const std::uint64_t less = control - 127u;
    return length > less ? length - less : 0;
  }
  return length + (std::uint64_t{1} << 32);
}

std::string handle(const std::uint8_t* data, std::size_t size) {
  const std::uint8_t control = size > 0 ? data[0] : 0;
  const std::string_view bytes =
      size > 0 ? std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)
               : std::string_view();
  testkit::sandbox& s = the_sandbox();
  s.reset();
  fs::create_directory(s.work() / kFolder);
  const testkit::dirstate before = testkit::snapshot(s.work());
  const auto started = fs::file_time_type::clock::now();

  stringsink out;
  {
    testkit::inside here(s.work());
    run_tool(bytes, control, out);
  }

  const testkit::verdict v =
      testkit::judge(out.text, "GAME.EXE", bytes, before, testkit::snapshot(s.work()));
  std::string problem = v.problem;
  if (problem.empty() && !s.outside_changes().empty()) {
    problem = "file appeared outside the working directory: " + s.outside_changes();
  }
  // A name that escapes must not have reached its target.
  if (problem.empty() && !s.written_outside(v.outside, started).empty()) {
    problem = "a file outside the working directory was written: " +
              s.written_outside(v.outside, started);
  }
  if (problem.empty()) return "";
  return problem + "\noutput: " + shown(out.text);
}

}  // namespace tamsel::fuzz
