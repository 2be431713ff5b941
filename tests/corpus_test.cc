// A real-world corpus that no one here wrote: the Windows executables and
// libraries that Wine installs (every file of its that starts with "MZ"),
// and programs the MinGW cross compiler builds. They are MZ files, but not archives of the tool's
// kind, so their "name lists" are whatever bytes follow the DOS stub. The built tool runs on a
// fixed sample of them, each copied into a scratch directory, and the outside judge checks its
// output and files; totals of the outcomes are printed.
//
// TAMSEL_CORPUS_SAMPLE bounds how many Wine files are taken (default 300),
// so that slow runs (under valgrind) can take fewer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "testkit/outcome.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit_emulator.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// Executables and libraries of every kind Wine ships (.exe, .dll, .drv16,
// .sys, ...) all start with "MZ"; its Unix-side libraries do not.
bool windows_binary(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  char magic[2] = {};
  return in.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

std::vector<fs::path> wine_files() {
  std::vector<fs::path> files;
  for (const char* dir : {"/usr/lib/i386-linux-gnu/wine", "/usr/lib/x86_64-linux-gnu/wine",
                          "/usr/lib/wine", "/usr/lib64/wine", "/usr/lib32/wine"}) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir, ec)) {
      if (e.is_regular_file() && windows_binary(e.path())) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

// `most` files evenly spaced over the sorted list, so that the sample
// spreads over all of it and is the same on every run.
std::vector<fs::path> sample(const std::vector<fs::path>& all, std::size_t most) {
  if (all.size() <= most) return all;
  std::vector<fs::path> picked;
  for (std::size_t i = 0; i < most; ++i) picked.push_back(all[i * all.size() / most]);
  return picked;
}

class Corpus : public testing::Test {
 protected:
  static void TearDownTestSuite() {
    if (totals().empty()) return;
    std::cout << "corpus totals (" << entries() << " entry lines in all):\n";
    for (const auto& [outcome, count] : totals())
      std::cout << "  " << count << "  " << outcome << "\n";
  }

  static std::map<std::string, int>& totals() {
    static std::map<std::string, int> t;
    return t;
  }
  static std::size_t& entries() {
    static std::size_t n = 0;
    return n;
  }

  // Runs the tool on a copy of `file` in base/a/b/work and judges the run.
  void check(const fs::path& file) {
    SCOPED_TRACE(file.string());
    const testkit::sandbox box;
    const fs::path& work = box.work();
    const std::string name = file.filename().string();
    fs::copy_file(file, work / name);
    const testkit::dirstate before = testkit::snapshot(work);
    const auto started = fs::file_time_type::clock::now();

    std::vector<std::string> argv =
        testkit::words(testkit::env_or("TAMSEL_EMULATOR", TAMSEL_DEFAULT_EMULATOR));
    argv.push_back(
        fs::absolute(testkit::env_or("TAMSEL_COMMAND", TAMSEL_DEFAULT_COMMAND)).string());
    argv.push_back(name);
    // The tool cannot write beyond the sandbox where the system allows it.
    testkit::conditions lim;
    if (testkit::confinable(testkit::env_or("TAMSEL_EMULATOR", TAMSEL_DEFAULT_EMULATOR))) {
      lim.confined_to = box.base().string();
    }
    const testkit::result r = testkit::run_process(argv, work, lim);

    const testkit::verdict v =
        testkit::judge(r.out, name, before.at(name), before, testkit::snapshot(work));
    ++totals()[v.outcome];
    entries() += v.entries;
    EXPECT_EQ(v.problem, "") << "output: " << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, v.outcome.rfind("catch", 0) == 0 ? 1 : 0) << v.outcome;

    // Nothing outside: the levels above hold only the way down, and no
    // escaping name reached its target.
    EXPECT_EQ(box.outside_changes(), "");
    EXPECT_EQ(box.written_outside(v.outside, started), "");
  }
};

TEST_F(Corpus, WineExecutablesAndLibraries) {
  const std::vector<fs::path> all = wine_files();
  if (all.empty()) GTEST_SKIP() << "Wine is not installed: no Windows executables to run on";
  const auto most =
      static_cast<std::size_t>(std::stoul(testkit::env_or("TAMSEL_CORPUS_SAMPLE", "300")));
  const std::vector<fs::path> picked = sample(all, most);
  std::cout << "running on " << picked.size() << " of " << all.size() << " Wine files\n";
  for (const fs::path& f : picked) check(f);
}

TEST_F(Corpus, ProgramsFromTheMinGWCrossCompiler) {
  std::vector<fs::path> programs;
  testkit::tempdir dir;
  if (testkit::on_path("i686-w64-mingw32-gcc")) {
    testkit::write_file(dir / "hello.c",
                        "#include <stdio.h>\nint main(void) { puts(\"hello\"); return 0; }\n");
    for (const char* flags : {"-O0", "-O2 -s -static"}) {
      const std::string out = std::string("hello") + (flags[2] == '0' ? "" : "-static") + ".exe";
      const auto r = testkit::run_process(
          {"sh", "-c", std::string("i686-w64-mingw32-gcc ") + flags + " -o " + out + " hello.c"},
          dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
      programs.push_back(dir / out);
    }
  }
  // The tool's own Windows build, when one has been made beside this one.
  const fs::path own = fs::path(TAMSEL_SOURCE_DIR) / "build-win" / "tamsel.exe";
  if (fs::exists(own)) programs.push_back(own);
  if (programs.empty()) GTEST_SKIP() << "no MinGW cross compiler and no build-win/tamsel.exe";
  for (const fs::path& p : programs) check(p);
}

}  // namespace
}  // namespace tamsel
