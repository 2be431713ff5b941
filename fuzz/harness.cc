// The scratch directory is base/a/b/work, made once per process: escaping
// names that climb one, two or three levels land in directories whose whole
// content is known, so that a write outside shows.
#include "fuzz/harness.h"

#include <filesystem>
#include <cstdio>
#include <random>
#include <utility>
#include <string_view>
#include <system_error>

#include "common/errors.h"
#include "common/image.h"
#include "common/writer.h"
#include "cutter/cutter.h"
#include "testkit/outcome.h"

namespace tamsel::fuzz {
namespace {

namespace fs = std::filesystem;

// A folder inside the scratch directory, so that names with directory parts
// ("DATA\X") can succeed.
constexpr const char* kFolder = "DATA";

class scratch {
 public:
  scratch() {
    std::random_device seed;
    for (;;) {
      base_ = fs::temp_directory_path() / ("tamsel-fuzz-" + std::to_string(seed()));
      if (fs::create_directory(base_)) break;
    }
    work_ = base_ / "a" / "b" / "work";
    fs::create_directories(work_);
  }
  scratch(const scratch&) = delete;
  scratch& operator=(const scratch&) = delete;
  ~scratch() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  const fs::path& work() const { return work_; }

  // Empties the working directory but for the folder, also empty.
  void reset() {
    for (const auto& e : fs::directory_iterator(work_)) fs::remove_all(e.path());
    fs::create_directory(work_ / kFolder);
  }

  // Returns what appeared around the working directory: each level above
  // it holds only the next one down.
  std::string outside_changes() const {
    const fs::path a = base_ / "a";
    const fs::path b = a / "b";
    const std::pair<fs::path, const char*> levels[] = {{base_, "a"}, {a, "b"}, {b, "work"}};
    for (const auto& [dir, only] : levels) {
      for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() != only) {
          return "file appeared outside the working directory: " + e.path().string();
        }
      }
    }
    return "";
  }

 private:
  fs::path base_;
  fs::path work_;
};

scratch& the_scratch() {
  static scratch s;
  return s;
}

// Keeps `dir` the working directory while it lives.
class inside {
 public:
  explicit inside(const fs::path& dir) : before_(fs::current_path()) { fs::current_path(dir); }
  inside(const inside&) = delete;
  inside& operator=(const inside&) = delete;
  ~inside() { fs::current_path(before_); }

 private:
  fs::path before_;
};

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
  scratch& s = the_scratch();
  s.reset();
  const testkit::dirstate before = testkit::snapshot(s.work());
  const auto started = fs::file_time_type::clock::now();

  stringsink out;
  {
    inside here(s.work());
    const image img = image::copy_of(bytes.data(), bytes.size());
    try {
      cutter("GAME.EXE", img, looked_up_size(control, img.size()), out);
    } catch (const Exception& e) {
      // As the driver reports a failure of one path.
      println(out, "catch %s", {e.message()});
    }
  }

  const testkit::verdict v =
      testkit::judge(out.text, "GAME.EXE", bytes, before, testkit::snapshot(s.work()));
  std::string problem = v.problem;
  if (problem.empty()) problem = s.outside_changes();
  for (const std::string& p : v.outside) {
    // A name that escapes must not have reached its target.
    const fs::path target = (s.work() / p).lexically_normal();
    std::error_code ec;
    const auto when = fs::last_write_time(target, ec);
    if (problem.empty() && !ec && when >= started) {
      problem = "a file outside the working directory was written: " + target.string();
    }
  }
  if (problem.empty()) return "";
  return problem + "\noutput: " + shown(out.text);
}

}  // namespace tamsel::fuzz
