// tamsel-pack as a program, against tamsel and tamsel-list: the round trips
// (unpack, then update with every name: the same bytes; pack, then unpack
// and list: the same entries), the command line's statuses, --in-place, and
// signals that end it at any moment.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/sha256.h"
#include "testkit/archive_writer.h"
#include "testkit/judge.h"
#include "testkit/mount.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"
#include "tests/lister_run.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using testkit::read_file;
using testkit::recipe;
using testkit::write_file;

// tamsel-pack beside the tool under test, unless TAMSEL_PACK_COMMAND says.
std::string packer() {
  std::string fallback = TAMSEL_DEFAULT_PACK_COMMAND;
  if (fallback.empty()) {
    const fs::path tool = testkit::under_test().command;
    fallback = (tool.parent_path() / ("tamsel-pack" + tool.extension().string())).string();
  }
  return fs::absolute(testkit::env_or("TAMSEL_PACK_COMMAND", fallback)).string();
}

// The words that start tamsel-pack: the emulator's, then the program.
std::vector<std::string> started() { return testkit::under_test().command_line(packer()); }

testkit::result pack(const fs::path& cwd, const std::vector<std::string>& args) {
  std::vector<std::string> all = started();
  all.insert(all.end(), args.begin(), args.end());
  return testkit::run_process(all, cwd, {}, testkit::under_test().emulator_environment);
}

testkit::result unpack(const fs::path& cwd, const std::string& archive) {
  return testkit::under_test().run(cwd, {archive});
}

std::vector<std::string> names_of(const recipe& r) {
  std::vector<std::string> n;
  for (const testkit::entry& e : r.entries) n.push_back(e.name);
  return n;
}

// Archives that tamsel unpacks whole and that are read whole as written:
// no empty entry's data starts at the file's end.
std::vector<std::pair<std::string, recipe>> generated() {
  std::vector<std::pair<std::string, recipe>> all;
  for (const auto& e : testkit::examples()) {
    if (e.file == "sample.exe") all.emplace_back(e.file, e.archive);
  }
  recipe sizes;
  sizes.record_fill = 0x5C;
  sizes.stub_fill = 0x90;
  sizes.entries = {{"EMPTY", ""},
                   {"ONE", "1"},
                   {"FULL.BIN", std::string(65535, '\xA5')},
                   {"DATA\\IN.TXT", "in a folder"},
                   {"ONE", "the later one wins"}};
  all.emplace_back("sizes and a duplicate", sizes);
  recipe image;
  image.pages = 3;
  image.last_page = 0x1FF;
  image.entries = {{"caf\xC3\xA9.txt", "UTF-8"}, {"DATA/x", "x"}};
  all.emplace_back("a longer DOS image", image);
  return all;
}

// Writes the recipe's archive into `dir` as FILE.EXE and unpacks it in
// `dir`/u, with the folder DATA there.
fs::path unpacked(const fs::path& dir, const recipe& r) {
  write_file(dir / "FILE.EXE", testkit::build(r));
  fs::create_directories(dir / "u" / "DATA");
  const testkit::result got = unpack(dir / "u", "../FILE.EXE");
  EXPECT_EQ(got.status, 0) << got.out << got.err;
  return dir / "u";
}

TEST(PackE2e, AnUpdateWithEveryNameOfAnUnpackedArchiveGivesItsBytes) {
  for (const auto& [what, r] : generated()) {
    SCOPED_TRACE(what);
    testkit::tempdir dir;
    unpacked(dir.path(), r);
    std::vector<std::string> args = {"-C", "u", "-o", "NEW.EXE", "--update", "FILE.EXE"};
    for (const std::string& n : names_of(r)) args.push_back(n);
    const testkit::result got = pack(dir.path(), args);
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(read_file(dir / "NEW.EXE"), read_file(dir / "FILE.EXE"));
  }
}

std::string hex(const platform::sha256::digest& d) {
  std::string s;
  char two[3];
  for (const std::uint8_t b : d) {
    std::snprintf(two, sizeof two, "%02x", b);
    s += two;
  }
  return s;
}

std::string hex(const std::string& bytes) {
  std::string s;
  char two[3];
  for (const char c : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(c));
    s += two;
  }
  return s;
}

TEST(PackE2e, PackedEntriesAreThoseThatTamselAndTamselListFind) {
  for (const auto& [what, r] : generated()) {
    SCOPED_TRACE(what);
    testkit::tempdir dir;
    const fs::path from = unpacked(dir.path(), r);
    // The archive itself is the stub: its old archive is left behind.
    std::vector<std::string> args = {"-C", "u", "-o", "NEW.EXE", "--stub", "FILE.EXE"};
    for (const std::string& n : names_of(r)) args.push_back(n);
    const testkit::result got = pack(dir.path(), args);
    ASSERT_EQ(got.status, 0) << got.err;

    // Each entry holds what its file holds: the later of two of one name.
    std::vector<std::string> data;
    for (const testkit::entry& e : r.entries) {
      std::string path = e.name;
      for (char& c : path) c = c == '\\' ? '/' : c;
      data.push_back(read_file(from / path));
    }
    // Listed in a directory that has the folder DATA, as the files were.
    fs::create_directories(dir / "l" / "DATA");
    std::vector<std::string> list = testkit::under_test().command_line(listertest::lister());
    for (const char* w : {"--json", "--sha256", "-C", "l", "../NEW.EXE"}) list.emplace_back(w);
    const testkit::result listed =
        testkit::run_process(list, dir.path(), {}, testkit::under_test().emulator_environment);
    ASSERT_EQ(listed.status, 0) << listed.err;
    const nlohmann::json j = nlohmann::json::parse(listed.out);
    EXPECT_TRUE(j["whole"].get<bool>());
    ASSERT_EQ(j["entries"].size(), r.entries.size());
    for (std::size_t i = 0; i < r.entries.size(); ++i) {
      const nlohmann::json& e = j["entries"][i];
      EXPECT_EQ(e["name_hex"], hex(r.entries[i].name));
      EXPECT_EQ(e["size"], data[i].size());
      platform::sha256 h;
      h.add(reinterpret_cast<const std::uint8_t*>(data[i].data()), data[i].size());
      EXPECT_EQ(e["sha256"], hex(h.finish()));
    }

    fs::create_directories(dir / "again" / "DATA");
    const testkit::result again = unpack(dir / "again", "../NEW.EXE");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(testkit::snapshot(dir / "again"), testkit::snapshot(from));
  }
}

TEST(PackE2e, OneNameChangedUnpacksToTheOldFilesButThatOne) {
  const recipe r = testkit::sample();
  testkit::tempdir dir;
  const fs::path from = unpacked(dir.path(), r);
  const testkit::dirstate before = testkit::snapshot(from);
  write_file(from / "GREETING.TXT", "Hallo, Welt!\r\n");
  const testkit::result got =
      pack(dir.path(), {"-C", "u", "-o", "NEW.EXE", "--update", "FILE.EXE", "GREETING.TXT"});
  ASSERT_EQ(got.status, 0) << got.err;
  fs::create_directory(dir / "new");
  ASSERT_EQ(unpack(dir / "new", "../NEW.EXE").status, 0);
  testkit::dirstate want = before;
  want["GREETING.TXT"] = "Hallo, Welt!\r\n";
  fs::create_directory(dir / "new" / "DATA");
  EXPECT_EQ(testkit::snapshot(dir / "new"), want);
}

TEST(PackE2e, VerboseListsTheResultAsTamselDoes) {
  testkit::tempdir dir;
  unpacked(dir.path(), testkit::sample());
  const testkit::result got =
      pack(dir.path(), {"-v", "-C", "u", "-o", "NEW.EXE", "--update", "FILE.EXE", "README.TXT"});
  ASSERT_EQ(got.status, 0) << got.err;
  fs::create_directory(dir / "t");
  const testkit::result tool = unpack(dir / "t", "../NEW.EXE");
  std::string shown = tool.out;
  // tamsel names the archive as it was given.
  const std::string given = "[../NEW.EXE]";
  ASSERT_NE(shown.find(given), std::string::npos);
  EXPECT_EQ(got.out,
            listertest::relined(shown.replace(shown.find(given), given.size(), "[NEW.EXE]")));
}

TEST(PackE2e, ACommandLineThatIsWrongExitsWithTwoAndARefusalWithOne) {
  testkit::tempdir dir;
  write_file(dir / "STUB.EXE", testkit::build(recipe{}));
  write_file(dir / "A", "a");
  write_file(dir / "OUT.EXE", "old");
  struct row {
    std::vector<std::string> args;
    int status;
    std::string first_line;  // of standard error
  };
  const std::vector<row> rows = {
      {{}, 2, "tamsel-pack: give exactly one of --stub and --update"},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE"},
       2,
       "tamsel-pack: a new archive needs at least one NAME"},
      {{"--stub", "STUB.EXE", "A"}, 2, "tamsel-pack: give exactly one of -o OUT and --in-place"},
      {{"--in-place", "--stub", "STUB.EXE", "A"}, 2, "tamsel-pack: --in-place goes with --update"},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "--remove", "A", "A"},
       2,
       "tamsel-pack: --remove goes with --update"},
      {{"-o"}, 2, "tamsel-pack: option '-o' needs an argument"},
      {{"-x"}, 2, "tamsel-pack: unknown option '-x' (a name that starts with '-' follows '--')"},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "--", "-A"},
       1,
       "tamsel-pack: -A: " + testkit::under_test().not_found()},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "A", "../A"},
       1,
       "tamsel-pack: '../A': it has a \"..\" part: it would land outside the directory"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.first_line);
    const testkit::result got = pack(dir.path(), r.args);
    EXPECT_EQ(got.status, r.status);
    EXPECT_EQ(got.out, "");
    const std::string eol = listertest::eol();
    EXPECT_EQ(got.err.substr(0, got.err.find(eol)), r.first_line);
    // A wrong command line shows the usage after its line; a refusal is one line.
    EXPECT_EQ(got.err.find("usage: tamsel-pack") != std::string::npos, r.status == 2);
    if (r.status == 1) {
      EXPECT_EQ(got.err.find(eol), got.err.size() - eol.size());
    }
    EXPECT_EQ(read_file(dir / "OUT.EXE"), "old");
  }
  EXPECT_EQ(testkit::snapshot(dir.path()).size(), 3u);
}

TEST(PackE2e, InPlaceKeepsTheModeAndHardLinksKeepTheOldBytes) {
  if (!testkit::under_test().posix()) GTEST_SKIP() << "a mode of POSIX";
  testkit::tempdir dir;
  unpacked(dir.path(), testkit::sample());
  const std::string old = read_file(dir / "FILE.EXE");
  fs::create_hard_link(dir / "FILE.EXE", dir / "LINK.EXE");
  ASSERT_EQ(::chmod((dir / "FILE.EXE").c_str(), 0640), 0);
  write_file(dir / "u" / "README.TXT", "changed");
  const testkit::result got =
      pack(dir.path(), {"-C", "u", "--in-place", "--update", "FILE.EXE", "README.TXT"});
  ASSERT_EQ(got.status, 0) << got.err;
  struct stat info;
  ASSERT_EQ(::stat((dir / "FILE.EXE").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_NE(read_file(dir / "FILE.EXE"), old);
  EXPECT_EQ(read_file(dir / "LINK.EXE"), old);
  EXPECT_EQ(testkit::snapshot(dir.path()).count("LINK.EXE"), 1u);
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find("tamsel-pack"), std::string::npos);
  }
}

// A large archive's files: 900 entries of 40 to 64 KiB.
std::vector<std::string> large_files(const fs::path& dir) {
  std::mt19937 random(28);
  std::vector<std::string> names;
  for (int i = 0; i < 900; ++i) {
    const std::string name = "F" + std::to_string(i) + ".BIN";
    write_file(dir / name, std::string(40000 + random() % 25000, static_cast<char>('a' + i % 26)));
    names.push_back(name);
  }
  return names;
}

// Under the least address space in which it starts, and a little more, a
// run never aborts: it gives its version, or says that memory ran out with
// status 1, as a pack that runs out of memory does.
TEST(PackE2e, StartUpUnderTheLeastSpaceEndsInTheOutOfMemoryLine) {
  const testkit::tool& t = testkit::under_test();
  if (!t.posix() || !t.emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the program itself";
  }
  testkit::tempdir dir;
  const bool began = testkit::sweep_start_up(
      [&](unsigned long long space) {
        testkit::conditions lim;
        lim.address_space = space;
        std::vector<std::string> all = started();
        all.emplace_back("--version");
        return testkit::run_process(all, dir.path(), lim, t.emulator_environment);
      },
      512u << 10,
      [&](unsigned long long space, const testkit::result& r) {
        SCOPED_TRACE("under " + std::to_string(space >> 10) + " KiB");
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status == 0) {
          EXPECT_EQ(r.out.rfind("tamsel-pack ", 0), 0u) << r.out;
        } else {
          EXPECT_EQ(r.status, 1);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, "tamsel-pack: Out of memory\n");
        }
      });
  ASSERT_TRUE(began) << "tamsel-pack does not start under 256 MiB";
}

constexpr char kOldOut[] = "the old OUT";

// The files of `dir` that are new files left behind.
std::vector<std::string> strays_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string n = e.path().filename().string();
    if (n.find(".tamsel-pack-") != std::string::npos) found.push_back(n);
  }
  return found;
}

// Under every address-space limit from the least in which it starts to a
// few MiB more, a new archive and an update either end whole, or in the
// line that says memory ran out with status 1: OUT as it was, and no new
// file left behind, whichever allocation failed.
TEST(PackE2e, UnderAnyMemoryLimitAPackEndsWholeOrLeavesEverythingAsItWas) {
  const testkit::tool& t = testkit::under_test();
  if (!t.posix() || !t.emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "needs an address-space limit on the program itself";
  }
  testkit::tempdir dir;
  recipe r;
  r.record_fill = 0;
  r.entries = {{"A.TXT", "a"}, {"B.BIN", std::string(5000, 'b')}, {"C", ""}};
  fs::create_directory(dir / "u");
  for (const auto& e : r.entries) write_file(dir / "u" / e.name, e.data);
  write_file(dir / "STUB.EXE", testkit::build(recipe{}));
  write_file(dir / "OLD.EXE", testkit::build(r));
  const std::string whole = testkit::build(r) + std::string(1, '\0');
  // Both give the same archive: the update adds the zero byte behind C.
  const std::vector<std::vector<std::string>> runs = {
      {"-C", "u", "-o", "OUT.EXE", "--stub", "STUB.EXE", "A.TXT", "B.BIN", "C"},
      {"-C", "u", "-o", "OUT.EXE", "--update", "OLD.EXE", "B.BIN"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(testing::PrintToString(args));
    int completed = 0;
    const bool began = testkit::sweep_start_up(
        [&](unsigned long long space) {
          write_file(dir / "OUT.EXE", kOldOut);
          testkit::conditions lim;
          lim.address_space = space;
          std::vector<std::string> all = started();
          all.insert(all.end(), args.begin(), args.end());
          return testkit::run_process(all, dir.path(), lim, t.emulator_environment);
        },
        6u << 20,
        [&](unsigned long long space, const testkit::result& got) {
          SCOPED_TRACE("under " + std::to_string(space >> 10) + " KiB");
          EXPECT_EQ(got.signal, 0) << got.err;
          EXPECT_EQ(got.out, "");
          if (got.status == 0) {
            ++completed;
            EXPECT_EQ(got.err, "");
            EXPECT_TRUE(read_file(dir / "OUT.EXE") == whole);
          } else {
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.err, "tamsel-pack: Out of memory\n");
            EXPECT_EQ(read_file(dir / "OUT.EXE"), kOldOut);
          }
          EXPECT_EQ(strays_in(dir.path()), std::vector<std::string>{});
        });
    ASSERT_TRUE(began) << "tamsel-pack does not start under 256 MiB";
    EXPECT_GT(completed, 0) << "no limit of the sweep was enough to pack";
  }
}

// The entries are streamed, one at a time: the peak stays within 8 MiB and
// the head, whatever the data.
TEST(PackE2e, ALargeArchiveIsPackedInEightMiBAndItsHead) {
  const testkit::tool& t = testkit::under_test();
  if (!t.posix() || !t.emulator.empty() || TAMSEL_SANITIZED) {
    GTEST_SKIP() << "the program's own peak, natively and without a sanitizer";
  }
  testkit::tempdir dir;
  fs::create_directory(dir / "u");
  std::vector<std::string> args = {"-C", "u", "-o", "OUT.EXE", "--stub", "STUB.EXE"};
  const std::vector<std::string> names = large_files(dir / "u");
  args.insert(args.end(), names.begin(), names.end());
  write_file(dir / "STUB.EXE", testkit::build(recipe{}));
  const testkit::result got = pack(dir.path(), args);
  ASSERT_EQ(got.status, 0) << got.err;
  const std::uintmax_t whole = fs::file_size(dir / "OUT.EXE");
  std::uintmax_t data = 0;
  for (const std::string& n : names) data += fs::file_size(dir / "u" / n);
  ASSERT_GT(data, 40u << 20);
  const std::uintmax_t head = whole - data;
  std::cout << "peak: " << (got.peak_memory >> 10) << " KiB for " << (whole >> 20) << " MiB, head "
            << head << " bytes\n";
  EXPECT_LT(got.peak_memory, (8ull << 20) + head);
}

// A NAME, STUB or ARCHIVE that is no regular file is refused at once: a
// FIFO without a writer is not waited on, a device is not read.
TEST(PackE2e, InputsThatAreNoRegularFilesAreRefusedWithoutWaiting) {
  if (!testkit::under_test().posix()) GTEST_SKIP() << "FIFOs and devices of POSIX";
  testkit::tempdir dir;
  write_file(dir / "STUB.EXE", testkit::build(recipe{}));
  write_file(dir / "OUT.EXE", "old");
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  fs::create_directory(dir / "DIR");
  struct row {
    std::vector<std::string> args;
    std::string path;  // the one refused
  };
  const std::vector<row> rows = {
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "PIPE"}, "PIPE"},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "DIR"}, "DIR"},
      {{"-o", "OUT.EXE", "--stub", "STUB.EXE", "--force", "/dev/null"}, "/dev/null"},
      {{"-o", "OUT.EXE", "--stub", "PIPE", "STUB.EXE"}, "PIPE"},
      {{"-o", "OUT.EXE", "--update", "PIPE", "STUB.EXE"}, "PIPE"},
      {{"-o", "OUT.EXE", "--update", "DIR", "STUB.EXE"}, "DIR"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path + " in " + testing::PrintToString(r.args));
    // A run that waits on the FIFO is let go after a while, and fails.
    std::atomic<bool> done{false};
    std::atomic<bool> let_go{false};
    std::thread watch([&] {
      for (int i = 0; i < 100 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (done) return;
      const int fd = ::open((dir / "PIPE").c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        let_go = true;
        ::close(fd);
      }
    });
    const testkit::result got = pack(dir.path(), r.args);
    done = true;
    watch.join();
    EXPECT_FALSE(let_go) << "it waited on the FIFO";
    EXPECT_EQ(got.status, 1);
    EXPECT_EQ(got.err, "tamsel-pack: " + r.path + ": it is not a regular file\n");
    EXPECT_EQ(read_file(dir / "OUT.EXE"), "old");
    EXPECT_EQ(strays_in(dir.path()), std::vector<std::string>{});
  }
}

// Entries that fill several of the writes that go past the file system's
// cache, the last one in part, with the records written over the first
// once every size is known, and an update of that archive: the bytes are
// the same on a disk, on a tmpfs, and on a ramfs, which refuses uncached
// writes; and on a disk that fills up on the way, OUT stays as it was and
// no new file is left.
TEST(PackE2e, TheResultIsTheSameOnEveryFileSystemAndAFullOneChangesNothing) {
  if (!testkit::under_test().posix()) GTEST_SKIP() << "file systems of Linux";
  recipe r;
  r.record_fill = 0;
  std::mt19937 random(29);
  for (int i = 0; i < 110; ++i) {
    std::string data(random() % 65536, '\0');
    for (char& c : data) c = static_cast<char>(random());
    r.entries.push_back({"E" + std::to_string(i) + ".BIN", data});
  }
  r.entries.push_back({"LAST", "odd"});
  const std::string want = testkit::build(r);
  ASSERT_GT(want.size(), 3u << 20);
  // The update: E50.BIN one byte longer, E3.BIN gone.
  recipe u = r;
  u.entries[50].data += "+";
  const testkit::entry changed = u.entries[50];
  u.entries.erase(u.entries.begin() + 3);
  const std::string updated = testkit::build(u);
  std::vector<std::string> args = {"-C", "u", "-o", "OUT.EXE", "--stub", "STUB.EXE"};
  for (const auto& e : r.entries) args.push_back(e.name);

  testkit::tempdir base;
  struct place {
    std::string what;
    std::string type;  // of a file system mounted there; empty for the disk
    std::string options;
    bool fits;
  };
  const std::vector<place> places = {
      {"the disk", "", "", true},
      {"a tmpfs", "tmpfs", "size=16m", true},
      {"a ramfs", "ramfs", "", true},
      {"a full tmpfs", "tmpfs", "size=" + std::to_string(want.size() + (1u << 20)), false}};
  for (const place& p : places) {
    SCOPED_TRACE(p.what);
    const fs::path where = base / std::to_string(&p - places.data());
    std::optional<testkit::mount> m;
    if (!p.type.empty()) {
      if (::geteuid() != 0) {
        std::cout << "skipped " << p.what << ": mounting needs root\n";
        continue;
      }
      m.emplace(p.type, where, p.type, p.options);
      ASSERT_TRUE(m->mounted()) << m->failure();
    }
    fs::create_directories(where / "u");
    for (const auto& e : r.entries) write_file(where / "u" / e.name, e.data);
    write_file(where / "STUB.EXE", testkit::build(recipe{}));
    write_file(where / "OUT.EXE", "old");
    const testkit::result got = pack(where, args);
    if (p.fits) {
      EXPECT_EQ(got.status, 0) << got.err;
      EXPECT_TRUE(read_file(where / "OUT.EXE") == want);
      // An update of one entry amid the others copies the rest from the
      // archive, in stretches that start anywhere in a write.
      write_file(where / "u" / changed.name, changed.data);
      const testkit::result again = pack(where, {"-C", "u", "-o", "NEW.EXE", "--update", "OUT.EXE",
                                                 "--remove", "E3.BIN", changed.name});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_TRUE(read_file(where / "NEW.EXE") == updated);
    } else {
      EXPECT_EQ(got.status, 1);
      EXPECT_NE(got.err.find("No space left on device"), std::string::npos) << got.err;
      EXPECT_EQ(read_file(where / "OUT.EXE"), "old");
    }
    EXPECT_EQ(strays_in(where), std::vector<std::string>{});
  }
}

// Starts tamsel-pack with `args` in `cwd`, sends it `sig` after `micros`
// microseconds, and returns its wait status.
int ended(const fs::path& cwd, const std::vector<std::string>& args, int sig, unsigned micros) {
  std::vector<std::string> all = started();
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(all.size() + 1);
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::usleep(micros);
  ::kill(pid, sig);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Where the kill cases run: a tmpfs when there is one, so that a kill
// meets the program at every stage rather than in its flushes.
fs::path scratch_base() {
  std::error_code ignored;
  if (::geteuid() == 0 && fs::is_directory("/dev/shm", ignored)) return "/dev/shm";
  return fs::temp_directory_path();
}

class Signals : public testing::Test {
 protected:
  void SetUp() override {
    if (!testkit::under_test().posix()) GTEST_SKIP() << "POSIX signals";
    dir_ = scratch_base() / ("tamsel-pack-kill-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "u");
    names_ = large_files(dir_ / "u");
    write_file(dir_ / "STUB.EXE", testkit::build(recipe{}));
    args_ = {"-C", "u", "-o", "OUT.EXE", "--stub", "STUB.EXE"};
    args_.insert(args_.end(), names_.begin(), names_.end());
    // The whole result, from a run that nothing stopped.
    const testkit::result whole = pack(dir_, args_);
    ASSERT_EQ(whole.status, 0) << whole.err;
    complete_ = read_file(dir_ / "OUT.EXE");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  std::vector<std::string> strays() const;

  fs::path dir_;
  std::vector<std::string> names_;
  std::vector<std::string> args_;
  std::string complete_;
};

std::vector<std::string> Signals::strays() const { return strays_in(dir_); }

TEST_F(Signals, AKillAtAnyMomentLeavesOutOldOrComplete) {
  std::mt19937 random(73);
  int stopped = 0;
  for (int round = 0; round < 12; ++round) {
    write_file(dir_ / "OUT.EXE", "the old OUT");
    const auto micros = static_cast<unsigned>(1000 + random() % 60000);
    SCOPED_TRACE("killed after " + std::to_string(micros) + " us");
    const int status = ended(dir_, args_, SIGKILL, micros);
    if (WIFSIGNALED(status)) ++stopped;
    const std::string out = read_file(dir_ / "OUT.EXE");
    EXPECT_TRUE(out == "the old OUT" || out == complete_) << out.size() << " bytes";
    // A kill may leave its new file, named for what it is.
    for (const std::string& s : strays()) {
      EXPECT_TRUE(s.starts_with(".OUT.EXE.tamsel-pack-")) << s;
      fs::remove(dir_ / s);
    }
  }
  // Most rounds stop it on the way: the whole run takes longer.
  EXPECT_GT(stopped, 0);
}

TEST_F(Signals, TermIntAndHupRemoveTheNewFile) {
  std::mt19937 random(74);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    for (int round = 0; round < 4; ++round) {
      write_file(dir_ / "OUT.EXE", "the old OUT");
      const auto micros = static_cast<unsigned>(1000 + random() % 40000);
      SCOPED_TRACE("signal " + std::to_string(sig) + " after " + std::to_string(micros) + " us");
      const int status = ended(dir_, args_, sig, micros);
      const std::string out = read_file(dir_ / "OUT.EXE");
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(out == "the old OUT" || out == complete_);
      } else {
        EXPECT_EQ(out, complete_);
      }
      EXPECT_EQ(strays(), std::vector<std::string>{});
    }
  }
}

// Windows refuses to replace a file that another process holds open or
// has mapped, or one that is read-only: OUT stays, and the new file goes.
TEST(PackE2e, AnOutThatWindowsWillNotReplaceStaysAsItWas) {
  const testkit::tool& t = testkit::under_test();
  if (!t.win32()) GTEST_SKIP() << "POSIX replaces a held or read-only file by its name";
  testkit::tempdir dir;
  unpacked(dir.path(), testkit::sample());
  write_file(dir / "OUT.EXE", "the old OUT");
  // The program's Windows path, beside the tool's.
  std::string pack_exe = t.program_path();
  pack_exe.replace(pack_exe.rfind('\\') + 1, std::string::npos, "tamsel-pack.exe");
  // Held open by another process, or mapped into one.
  for (const char* how : {"held", "mapped"}) {
    SCOPED_TRACE(how);
    std::vector<std::string> busy_run = testkit::words(t.emulator);
    busy_run.push_back(t.probe);
    busy_run.emplace_back(how);
    busy_run.emplace_back("OUT.EXE");
    busy_run.push_back(pack_exe);
    for (const char* w : {"-C", "u", "-o", "OUT.EXE", "--update", "FILE.EXE", "README.TXT"}) {
      busy_run.emplace_back(w);
    }
    const testkit::result busy =
        testkit::run_process(busy_run, dir.path(), {}, t.emulator_environment);
    EXPECT_EQ(busy.status, 1) << busy.err;
    EXPECT_TRUE(busy.err.starts_with("tamsel-pack: OUT.EXE: ")) << busy.err;
    EXPECT_EQ(read_file(dir / "OUT.EXE"), "the old OUT");
    EXPECT_EQ(strays_in(dir.path()), std::vector<std::string>{});
  }

  fs::permissions(dir / "OUT.EXE",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const testkit::result locked =
      pack(dir.path(), {"-C", "u", "-o", "OUT.EXE", "--update", "FILE.EXE", "README.TXT"});
  EXPECT_EQ(locked.status, 1) << locked.err;
  EXPECT_TRUE(locked.err.starts_with("tamsel-pack: OUT.EXE: ")) << locked.err;
  EXPECT_EQ(read_file(dir / "OUT.EXE"), "the old OUT");
  EXPECT_EQ(strays_in(dir.path()), std::vector<std::string>{});
  fs::permissions(dir / "OUT.EXE", fs::perms::owner_write, fs::perm_options::add);
}

}  // namespace
}  // namespace tamsel
