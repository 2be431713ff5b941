// Scratch directories for tests: a fresh directory removed with everything
// in it afterwards, a sandbox of folders around a working directory, and a
// scoped change of the working directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace tamsel::testkit {

// A fresh directory, removed with everything in it when it goes.
class tempdir {
 public:
  explicit tempdir(const std::string& prefix = "tamsel-test-") {
    std::random_device seed;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / (prefix + std::to_string(seed()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  tempdir(const tempdir&) = delete;
  tempdir& operator=(const tempdir&) = delete;
  ~tempdir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The prefix of a tempdir in memory, for files too large for a disk to
// write at once: in the memory/ of the run's scratch directory where the
// run made one (tests/CMakeLists.txt), so that a test killed at its timeout
// leaves nothing behind the run; else in /dev/shm where the system has it
// and this user may make a directory there (a chroot's may be a plain
// directory of root's, mode 755); else in the temporary directory.
inline std::string in_memory(const std::string& prefix) {
  std::error_code ec;
  const std::filesystem::path run = std::filesystem::temp_directory_path(ec) / "memory";
  if (!ec && std::filesystem::is_directory(run, ec)) return (run / prefix).string();
  const std::filesystem::path shm = "/dev/shm";
  if (!std::filesystem::is_directory(shm, ec)) return prefix;
  std::random_device seed;
  const std::filesystem::path probe = shm / (prefix + "probe-" + std::to_string(seed()));
  if (!std::filesystem::create_directory(probe, ec)) return prefix;
  std::filesystem::remove(probe, ec);
  return (shm / prefix).string();
}

// Makes `dir` the working directory for as long as it lives.
class inside {
 public:
  explicit inside(const std::filesystem::path& dir) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  inside(const inside&) = delete;
  inside& operator=(const inside&) = delete;
  ~inside() { std::filesystem::current_path(before_); }

 private:
  std::filesystem::path before_;
};

// A working directory three levels down a fresh one, base/a/b/work: names
// that climb one, two or three levels out of work land in folders whose
// whole content is known, so that a write outside it shows.
class sandbox {
 public:
  explicit sandbox(const std::string& prefix = "tamsel-test-")
      : base_(prefix), work_(base_.path() / "a" / "b" / "work") {
    std::filesystem::create_directories(work_);
  }

  const std::filesystem::path& base() const { return base_.path(); }
  const std::filesystem::path& work() const { return work_; }

  // Returns the first path that appeared around the working directory (each
  // level above it holds only the next one down); empty when there is none.
  std::string outside_changes() const {
    for (const auto& [dir, only] : levels()) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() != only) return e.path().string();
      }
    }
    return "";
  }

  // Returns the first of `names` (relative to the working directory, such as
  // the judge's list of names that reach outside) whose target was written
  // at or after `since`; empty when none was.
  std::string written_outside(const std::vector<std::string>& names,
                              std::filesystem::file_time_type since) const {
    for (const std::string& name : names) {
      const std::filesystem::path target = (work_ / name).lexically_normal();
      std::error_code ec;
      const auto when = std::filesystem::last_write_time(target, ec);
      if (!ec && when >= since) return target.string();
    }
    return "";
  }

  // Returns the paths beyond the sandbox that entry names (read with '\' as
  // '/') would reach were they not refused; their parts are not looked up.
  std::vector<std::filesystem::path> beyond(const std::vector<std::string>& names) const {
    std::vector<std::filesystem::path> paths;
    const std::string top = (base() / "").lexically_normal().string();
    for (std::string name : names) {
      for (char& c : name) {
        if (c == '\\') c = '/';
      }
      const std::filesystem::path target = (work_ / name).lexically_normal();
      if (!target.string().starts_with(top)) paths.push_back(target);
    }
    return paths;
  }

  // Empties the working directory and removes whatever appeared around it.
  void reset() {
    for (const auto& [dir, only] : levels()) {
      for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.path().filename() != only) std::filesystem::remove_all(e.path());
      }
    }
    for (const auto& e : std::filesystem::directory_iterator(work_)) {
      std::filesystem::remove_all(e.path());
    }
  }

 private:
  std::vector<std::pair<std::filesystem::path, std::string>> levels() const {
    const std::filesystem::path a = base() / "a";
    return {{base(), "a"}, {a, "b"}, {a / "b", "work"}};
  }

  tempdir base_;
  std::filesystem::path work_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tamsel::testkit
