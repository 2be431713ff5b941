// tamsel-list -C against tamsel itself in directories that hold things
// already: each row prepares two directories alike, tamsel-list --json -C
// looks at the one, tamsel runs in the other, and what the prediction says
// (the listing, the verdict, and the file each written entry lands in) must
// be what tamsel printed and left. The directory looked at must stay as it
// was, and under strace no call may open a file for writing or create,
// change or remove anything.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/joined.h"
#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/process.h"
#include "testkit/tempdir.h"
#include "testkit/tool.h"
#include "tests/lister_run.h"

namespace tamsel {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using listertest::eol;
using listertest::lister;
using listertest::relined;
using testkit::recipe;
using testkit::under_test;

constexpr unsigned kOtherUser = 65534;

// Who runs both programs: this test's user, the user kOtherUser, or root
// that may not change another's file mode but keeps set-ID bits across a
// write (root only).
enum class who { me, other_user, keeper };

// Runs `program` (a build of the system under test) in `cwd`, as `as`.
testkit::result run(const std::string& program, const fs::path& cwd,
                    const std::vector<std::string>& args, who as) {
  if (as == who::me) return under_test().run_as(program, cwd, args);
  std::vector<std::string> argv = {"setpriv", "--bounding-set=-fowner", "--inh-caps=-all"};
  if (as == who::other_user) {
    argv = {"setpriv", "--reuid=" + std::to_string(kOtherUser),
            "--regid=" + std::to_string(kOtherUser), "--clear-groups"};
  }
  argv.push_back(program);
  argv.insert(argv.end(), args.begin(), args.end());
  return testkit::run_process(argv, cwd);
}

// The tree under `dir` with links not followed: a file as "file " and its
// bytes, a link as "link " and its text, then "dir", "fifo" or "other".
using tree = std::map<std::string, std::string>;

tree look(const fs::path& dir) {
  tree t;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).generic_string();
    const fs::file_status s = e.symlink_status();
    if (fs::is_symlink(s)) {
      t[rel] = "link " + fs::read_symlink(e.path()).string();
    } else if (fs::is_regular_file(s)) {
      std::ifstream in(e.path(), std::ios::binary);
      t[rel] = "file " +
               std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else if (fs::is_directory(s)) {
      t[rel] = "dir";
    } else {
      t[rel] = fs::is_fifo(s) ? "fifo" : "other";
    }
  }
  return t;
}

// Compares two trees, showing only the names whose content differs, each
// cut short.
testing::AssertionResult same_tree(const tree& got, const tree& want) {
  if (got == want) return testing::AssertionSuccess();
  auto shown = [](const tree& t, const std::string& name) {
    const auto at = t.find(name);
    if (at == t.end()) return std::string("(none)");
    return testing::PrintToString(at->second.substr(0, 60)) + " (" +
           std::to_string(at->second.size()) + " bytes)";
  };
  testing::AssertionResult failure = testing::AssertionFailure();
  std::map<std::string, int> names;
  for (const auto& [name, content] : got) names[name];
  for (const auto& [name, content] : want) names[name];
  for (const auto& [name, unused] : names) {
    if (shown(got, name) == shown(want, name) &&
        (got.count(name) == 0 || got.at(name) == want.at(name))) {
      continue;
    }
    failure << "\n  " << name << ": got " << shown(got, name) << ", want " << shown(want, name);
  }
  return failure;
}

// The names under `dir` that are one file with another name there: its
// hard links.
std::map<std::string, std::vector<std::string>> links_of(const fs::path& dir) {
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> by_node;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    struct stat info = {};
    if (::lstat(e.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    by_node[{info.st_dev, info.st_ino}].push_back(
        e.path().lexically_relative(dir).generic_string());
  }
  std::map<std::string, std::vector<std::string>> links;
  for (const auto& [node, names] : by_node) {
    for (const std::string& n : names) links[n] = names;
  }
  return links;
}

// Where the prediction says entry `e` lands, relative to the directory
// `dir` as it was prepared: its name with '/' for '\', through the link that
// stood there and the links of `dir` that it leads on to, under the name the
// directory holds where the system reported one.
std::string landing(const json& e, const fs::path& dir) {
  std::string name = testkit::unhex(e.at("name_hex"));
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  while (name.starts_with("./")) name.erase(0, 2);
  const json& there = e.at("existing");
  if (there.is_null()) return name;
  if (there.at("kind") == "link") {
    std::string target = testkit::unhex(there.at("target_hex"));
    for (;;) {
      target = target.starts_with("/") ? target : platform::parent_of(name, "/") + target;
      std::error_code none;
      if (target.starts_with("/") || !fs::is_symlink(dir / target, none)) return target;
      name = target;
      target = fs::read_symlink(dir / name).string();
    }
  }
  if (there.contains("held_as"))
    return platform::parent_of(name, "/") + there.at("held_as").get<std::string>();
  return name;
}

void run_chattr(const char* flags, const fs::path& file) {
  testkit::run_process({"chattr", flags, file.string()}, file.parent_path());
}

// Sets the attribute `letter` of `name` in `dir` as Windows sees it, and
// returns whether it is set then.
bool set_attribute(const fs::path& dir, const std::string& name, char letter) {
  auto there = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), under_test().emulator);
    return testkit::run_process(argv, dir, {}, under_test().emulator_environment);
  };
  there({"attrib", std::string("+") + letter, name});
  const testkit::result shown = there({"attrib", name});
  // The attribute letters come before the path.
  return shown.out.find(letter) < shown.out.find(':');
}

enum class on { both, posix, win32 };

struct staterow {
  std::string what;
  std::vector<testkit::entry> entries;
  // Prepares a directory; returns a reason to skip the row, or "".
  std::function<std::string(const fs::path& dir)> prepare;
  std::vector<bool> written = {};          // per entry, as checked by hand
  std::optional<std::size_t> stop = {};    // the entry tamsel stops at; none when whole
  std::vector<std::string> existing = {};  // per entry: the kind that stands there, "" for none
  on systems = on::both;
  bool other_user = false;  // both programs run as another user (root only)
  std::string inside = {};  // the archive lies in the directory under this name
  std::function<void(const fs::path& dir)> undo = {};  // before the directories go
  // Per entry, the file it lands in where that is not its name, as checked
  // by hand; "" for its name.
  std::vector<std::string> lands = {};
  std::vector<bool> may_alias = {};  // per entry, where any is
  // Per entry, the later entry that replaces it, where the row says.
  std::vector<std::optional<std::size_t>> replaced_by = {};
  // What else the prediction must hold, given its entries.
  std::function<void(const json& entries)> holds = {};
  bool keeper = false;  // both programs run as root that keeps set-ID bits (root only)
  // The stop's text after "catch ", where it is not the refused create's.
  std::string stop_message = {};
  std::string reason = {};  // the stop's reason code, where checked
  who as() const { return keeper ? who::keeper : other_user ? who::other_user : who::me; }
};

std::string no_skip() { return ""; }

void file(const fs::path& path, const std::string& bytes) { testkit::write_file(path, bytes); }

std::string root_only() {
  if (::geteuid() != 0) return "another user's file needs root to make";
  if (!testkit::on_path("setpriv")) return "setpriv is not installed";
  return "";
}

// A row of one entry whose name ends in a "." component and lands in
// `lands` ("A" unless given), in a directory that holds SUB.
staterow dot_row(const std::string& name, const std::string& lands = "A") {
  return {"a name that ends in a . component: " + name,
          {{name, "dot"}},
          [](const fs::path& d) {
            fs::create_directory(d / "SUB");
            return no_skip();
          },
          {true},
          {},
          {""},
          on::win32,
          false,
          "",
          {},
          {lands}};
}

// A chain of `links` links, L0 to L1 and on, the last to T, which is not
// there.
std::string chain(const fs::path& d, int links) {
  for (int i = 0; i < links; ++i) {
    const std::string next = i + 1 < links ? "L" + std::to_string(i + 1) : std::string("T");
    fs::create_symlink(next, d / ("L" + std::to_string(i)));
  }
  return no_skip();
}

// A link's target of 300 bytes, longer than a first guess at its length.
const std::string& long_target() {
  static const std::string target = "D/" + std::string(200, 'd') + "/" + std::string(97, 't');
  return target;
}

std::vector<staterow> rows() {
  const std::string old_bytes(4000, 'o');
  return {
      {"a longer file is written over",
       {{"OLD.BIN", "new"}, {"AFTER", "a"}},
       [old_bytes](const fs::path& d) {
         file(d / "OLD.BIN", old_bytes);
         return no_skip();
       },
       {true, true},
       {},
       {"file", ""}},
      {.what = "a directory in the way stops the run",
       .entries = {{"A", "a"}, {"B", "b"}, {"C", "c"}},
       .prepare =
           [](const fs::path& d) {
             fs::create_directory(d / "B");
             return no_skip();
           },
       .written = {true, false, false},
       .stop = 1,
       .existing = {"", "directory"},
       .reason = "in-the-way"},
      {"an existing subdirectory takes the names under it",
       {{"SUB/A", "a"}, {"SUB\\B", "b"}, {"SUB/DEEP/C", "c"}},
       [](const fs::path& d) {
         fs::create_directories(d / "SUB" / "DEEP");
         return no_skip();
       },
       {true, true, true},
       {},
       {"", "", ""}},
      {"a name in a subdirectory and the same name beside it",
       {{"SUB/A", "a"}, {"A", "b"}, {"SUB\\A", "c"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         return no_skip();
       },
       {true, true, true},
       {},
       {"", "", ""}},
      {.what = "a name whose directory is missing stops the run",
       .entries = {{"SUB/A", "a"}, {"NONE/B", "b"}},
       .prepare =
           [](const fs::path& d) {
             fs::create_directory(d / "SUB");
             return no_skip();
           },
       .written = {true, false},
       .stop = 1,
       .existing = {"", ""},
       .reason = "no-directory"},
      {.what = "a file where a directory part should be",
       .entries = {{"A", "a"}, {"S/B", "b"}},
       .prepare =
           [](const fs::path& d) {
             file(d / "S", "s");
             return no_skip();
           },
       .written = {true, false},
       .stop = 1,
       .existing = {"", ""},
       .systems = on::posix,
       .reason = "in-the-way"},
      {"the archive itself under an entry's name",
       testkit::overwriting_itself("GAME.EXE").entries,
       [](const fs::path&) { return no_skip(); },
       std::vector<bool>(32, true),
       {},
       {"", "file"},
       on::both,
       false,
       "GAME.EXE"},
      // Closed for the entry of its name, the archive is not at its end.
      {"the archive itself, then a directory in the way",
       {{"FIRST", "f"}, {"GAME.EXE", "self"}, {"B", "b"}, {"C", "c"}},
       [](const fs::path& d) {
         fs::create_directory(d / "B");
         return no_skip();
       },
       {true, true, false, false},
       2,
       {"", "file", "directory", ""},
       on::both,
       false,
       "GAME.EXE"},
      // The user's link to another entry's name: the later entry's bytes
      // end in the earlier entry's file.
      {"a link to another entry",
       {{"README.TXT", std::string(50, 'r')}, {"GREETING.TXT", "hello, world!\r\n"}},
       [](const fs::path& d) {
         fs::create_symlink("README.TXT", d / "GREETING.TXT");
         return no_skip();
       },
       {true, true},
       {},
       {"", "link"},
       on::posix},
      {"a dangling link gets its target created",
       {{"L", "through"}, {"SUB/T", "again"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         fs::create_symlink("SUB/T", d / "L");
         return no_skip();
       },
       {true, true},
       {},
       {"link", ""},
       on::posix},
      // Three links, the last in a subdirectory: its target is taken from
      // there.
      {"a chain of links that dangles gets its end created",
       {{"L", "through"}, {"SUB/T", "again"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         fs::create_symlink("L2", d / "L");
         fs::create_symlink("SUB/L3", d / "L2");
         fs::create_symlink("T", d / "SUB" / "L3");
         return no_skip();
       },
       {true, true},
       {},
       {"link", ""},
       on::posix},
      // A link's text longer than a first read takes.
      {"a dangling link with a long text gets its target created",
       {{"L", "through"}, {"SUB/T", "again"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         std::string target = "SUB/";
         for (int i = 0; i < 200; ++i) target += "./";
         fs::create_symlink(target + "T", d / "L");
         return no_skip();
       },
       {true, true},
       {},
       {"link", ""},
       on::posix},
      {"a chain of links to a file",
       {{"M", "new"}, {"A", "again"}},
       [](const fs::path& d) {
         file(d / "A", "abcdef");
         fs::create_symlink("M2", d / "M");
         fs::create_symlink("A", d / "M2");
         return no_skip();
       },
       {true, true},
       {},
       {"link", "file"},
       on::posix},
      {.what = "a link whose target's directory is missing",
       .entries = {{"L", "through"}},
       .prepare =
           [](const fs::path& d) {
             fs::create_symlink("NONE/T", d / "L");
             return no_skip();
           },
       .written = {false},
       .stop = 0,
       .existing = {"link"},
       .systems = on::posix,
       .reason = "no-directory"},
      {.what = "a dangling chain of as many links as the system follows",
       .entries = {{"L0", "end of the chain"}},
       .prepare = [](const fs::path& d) { return chain(d, 40); },
       .written = {true},
       .existing = {"link"},
       .systems = on::posix},
      {.what = "a dangling chain of one link more",
       .entries = {{"L0", "end of the chain"}},
       .prepare = [](const fs::path& d) { return chain(d, 41); },
       .written = {false},
       .stop = 0,
       .existing = {"link"},
       .systems = on::posix},
      {.what = "a dangling link with a long target",
       .entries = {{"L", "long"}},
       .prepare =
           [](const fs::path& d) {
             fs::create_directories(d / long_target().substr(0, long_target().rfind('/')));
             fs::create_symlink(long_target(), d / "L");
             return no_skip();
           },
       .written = {true},
       .existing = {"link"},
       .systems = on::posix,
       .holds =
           [](const json& e) {
             EXPECT_EQ(testkit::unhex(e.at(0).at("existing").at("target_hex")), long_target());
           }},
      // Relative to the link's own directory, not the working directory.
      {.what = "a dangling link in a subdirectory",
       .entries = {{"SUB/L", "through"}, {"SUB/T", "again"}},
       .prepare =
           [](const fs::path& d) {
             fs::create_directory(d / "SUB");
             fs::create_symlink("T", d / "SUB" / "L");
             return no_skip();
           },
       .written = {true, true},
       .existing = {"link", ""},
       .systems = on::posix,
       .replaced_by = {1, std::nullopt}},
      // One file under two links: keyed by the file, not by the link.
      {.what = "two links to one file",
       .entries = {{"L1", "one"}, {"L2", "two"}},
       .prepare =
           [](const fs::path& d) {
             file(d / "F", "the file");
             fs::create_symlink("F", d / "L1");
             fs::create_symlink("F", d / "L2");
             return no_skip();
           },
       .written = {true, true},
       .existing = {"link", "link"},
       .systems = on::posix,
       .replaced_by = {1, std::nullopt}},
      {"a link to a directory",
       {{"A", "a"}, {"L", "l"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         fs::create_directory_symlink("SUB", d / "L");
         return no_skip();
       },
       {true, false},
       1,
       {"", "link"},
       on::posix},
      {"a directory reached through a link",
       {{"LD/A", "a"}, {"SUB/A", "b"}},
       [](const fs::path& d) {
         fs::create_directory(d / "SUB");
         fs::create_directory_symlink("SUB", d / "LD");
         return no_skip();
       },
       {true, true},
       {},
       {"", ""},
       on::posix},
      {"a link to the archive",
       {{"FIRST", "f"}, {"SELF.EXE", "self"}, {"AFTER", std::string(60000, 'a')}},
       [](const fs::path& d) {
         fs::create_symlink("GAME.EXE", d / "SELF.EXE");
         return no_skip();
       },
       {true, true, true},
       {},
       {"", "link", ""},
       on::posix,
       false,
       "GAME.EXE",
       {},
       {},
       {},
       {},
       [](const json& e) { EXPECT_EQ(e.at(1).at("existing").at("archive"), true); }},
      {"a hard link to the archive",
       {{"FIRST", "f"}, {"HARD.EXE", "self"}, {"AFTER", std::string(60000, 'a')}},
       [](const fs::path& d) {
         fs::create_hard_link(d / "GAME.EXE", d / "HARD.EXE");
         return no_skip();
       },
       {true, true, true},
       {},
       {"", "file", ""},
       on::posix,
       false,
       "GAME.EXE"},
      {"a FIFO in the way",
       {{"A", "a"}, {"P", "p"}},
       [](const fs::path& d) {
         return ::mkfifo((d / "P").c_str(), 0644) == 0 ? no_skip() : "mkfifo failed";
       },
       {true, false},
       1,
       {"", "fifo"},
       on::posix},
      {"a read-only file of another user",
       {{"A", "a"}, {"RO.TXT", "r"}, {"C", "c"}},
       [](const fs::path& d) {
         std::string skip = root_only();
         if (!skip.empty()) return skip;
         file(d / "RO.TXT", "root's");
         fs::permissions(d / "RO.TXT", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
         return ::chown(d.c_str(), kOtherUser, kOtherUser) == 0 ? no_skip() : "chown failed";
       },
       {true, false, false},
       1,
       {"", "file"},
       on::posix,
       true},
      {"a set-user-ID file of another owner, writable by all",
       {{"SETID", "s"}},
       [](const fs::path& d) {
         std::string skip = root_only();
         if (!skip.empty()) return skip;
         file(d / "SETID", "root's program");
         ::chmod((d / "SETID").c_str(), 04777);
         return ::chown(d.c_str(), kOtherUser, kOtherUser) == 0 ? no_skip() : "chown failed";
       },
       // Written: the system drops the set-user-ID bit at the write.
       {true},
       std::nullopt,
       {"file"},
       on::posix,
       true},
      // No byte is written to clear the bits: the cut to zero, as a
      // truncating open makes it, clears them.
      {"an empty set-ID file of another owner, an empty entry",
       {{"SETID", ""}, {"B", "b"}},
       [](const fs::path& d) {
         std::string skip = root_only();
         if (!skip.empty()) return skip;
         file(d / "SETID", "");
         ::chmod((d / "SETID").c_str(), 06777);
         return ::chown(d.c_str(), kOtherUser, kOtherUser) == 0 ? no_skip() : "chown failed";
       },
       {true, true},
       std::nullopt,
       {"file", ""},
       on::posix,
       true},
      {"a directory this user cannot write to",
       {{"A", "a"}},
       [](const fs::path&) { return root_only(); },
       {false},
       0,
       {""},
       on::posix,
       true},
      {"an immutable file",
       {{"A", "a"}, {"FIXED", "f"}},
       [](const fs::path& d) {
         if (::geteuid() != 0 || !testkit::on_path("chattr")) return std::string("needs root");
         file(d / "FIXED", "fixed");
         run_chattr("+i", d / "FIXED");
         return look(d).count("FIXED") != 0 &&
                        testkit::run_process({"lsattr", (d / "FIXED").string()}, d).out.find('i') <
                            22
                    ? no_skip()
                    : std::string("the file system keeps no immutable flag");
       },
       {true, false},
       1,
       {"", "file"},
       on::posix,
       false,
       "",
       [](const fs::path& d) { run_chattr("-i", d / "FIXED"); }},
      {"an append-only file",
       {{"LOG", "l"}},
       [](const fs::path& d) {
         if (::geteuid() != 0 || !testkit::on_path("chattr")) return std::string("needs root");
         file(d / "LOG", "log");
         run_chattr("+a", d / "LOG");
         return testkit::run_process({"lsattr", (d / "LOG").string()}, d).out.find('a') < 22
                    ? no_skip()
                    : std::string("the file system keeps no append-only flag");
       },
       {false},
       0,
       {"file"},
       on::posix,
       false,
       "",
       [](const fs::path& d) { run_chattr("-a", d / "LOG"); }},
      // A replacing create refuses a hidden file on Windows; the tool's
      // open writes over it.
      {"a hidden file",
       {{"SECRET.TXT", "seen"}},
       [](const fs::path& d) {
         testkit::write_file(d / "SECRET.TXT", "hidden old bytes");
         return set_attribute(d, "SECRET.TXT", 'H') ? no_skip() : "the file did not become hidden";
       },
       {true},
       {},
       {"file"},
       on::win32},
      {"a read-only file",
       {{"A", "a"}, {"RO.TXT", "r"}},
       [](const fs::path& d) {
         // Wine keeps the attribute as the file's mode, which root may
         // write through; Windows refuses the open, and tamsel refuses what
         // such an open gives, as the look does.
         testkit::write_file(d / "RO.TXT", "read only");
         return set_attribute(d, "RO.TXT", 'R') ? no_skip() : "the file did not become read-only";
       },
       {true, false},
       1,
       {"", "file"},
       on::win32},
      {"a name in another case",
       {{"readme.txt", "lower"}},
       [](const fs::path& d) {
         testkit::write_file(d / "README.TXT", "upper");
         return no_skip();
       },
       {true},
       {},
       {"file"},
       on::win32},
      // The name that the system reports as the file's 8.3 alias, learnt
      // from the look, names the same file.
      {"the short name of an existing file",
       {{"A", "a"}, {"{short}", "through the alias"}},
       [](const fs::path& d) {
         testkit::write_file(d / "LONGFILENAME.TXT", "long name");
         return no_skip();
       },
       {true, true},
       {},
       {"", "file"},
       on::win32},
      // Case beyond ASCII, folded by the file system (NTFS's table; Wine
      // folds as it does): the look and the tool meet the same file.
      {"a name in another case beyond ASCII",
       {{"\xC3\x84.TXT", "upper"}, {"\xCF\x83\xCF\x83", "sigma"}},
       [](const fs::path& d) {
         testkit::write_file(d / "\xC3\xA4.txt", "lower");
         testkit::write_file(d / "\xCE\xA3\xCE\xA3", "SIGMA");
         return no_skip();
       },
       {true, true},
       {},
       {"file", "file"},
       on::win32},
      // Windows drops a "." component and the dots and blanks that end the
      // name before it: each of these names the file A (or SUB\\A, LIST, or
      // the full-width F), which is created.
      dot_row("A/."),
      dot_row("A\\."),
      dot_row("A//."),
      dot_row("./A/."),
      dot_row("A./."),
      dot_row("A /."),
      dot_row("SUB/A/.", "SUB/A"),
      dot_row("LIST./.", "LIST"),
      dot_row("\xEF\xBC\xA6/.", "\xEF\xBC\xA6"),
      // A name of a short name's form after a long name that the run
      // creates: under Wine the long name's short name is LONG~LMQ.TXT, on
      // NTFS LONGFI~1.TXT. Which one the system gives only it knows, so the
      // prediction warns of both.
      {"a short name of a file the run creates",
       {{"longfilename.txt", "one"}, {"LONG~LMQ.TXT", "two"}, {"LONGFI~1.TXT", "three"}},
       [](const fs::path&) { return no_skip(); },
       {true, true, true},
       {},
       {"", "", ""},
       on::win32,
       false,
       "",
       {},
       {},
       {false, true, true}},
      // A symbolic link of the Unix side that leads nowhere, which Wine's
      // look-up reports as no more files: the open creates its target.
      {"a dangling link under Wine",
       {{"L", "through"}, {"B", "b"}},
       [](const fs::path& d) {
         fs::create_symlink("T", d / "L");
         return no_skip();
       },
       {true, true},
       {},
       {"", ""},
       on::win32,
       false,
       "",
       {},
       {"T"}},
  };
}

// Returns the 8.3 alias that the look reports for `name` in `dir`, or "".
std::string short_name(const fs::path& dir, const std::string& name) {
  recipe a;
  a.entries = {{name, "x"}};
  testkit::write_file(dir / "PROBE.EXE", testkit::build(a));
  const testkit::result r = under_test().run_as(lister(), dir, {"--json", "-C", ".", "PROBE.EXE"});
  const std::size_t end = r.out.find(eol());
  if (end == std::string::npos) return "";
  const json j = json::parse(r.out.substr(0, end));
  if (!j.contains("entries") || j["entries"].empty()) {
    ADD_FAILURE() << "no entry in the look at PROBE.EXE: " << r.out;
    return "";
  }
  const json& there = j.at("entries").at(0).at("existing");
  if (!there.is_object() || !there.contains("short_name")) return "";
  return there.at("short_name").get<std::string>();
}

// The entries as the prediction gives them, and what tamsel prints for them.
std::string expected_output(const json& j, const std::string& path) {
  std::string out = testkit::listing_header(path);
  const json& entries = j.at("entries");
  const json& stop = j.at("stop");
  // A stop outside the listing (entry null) shows no entry line.
  const std::size_t shown = stop.is_null()               ? entries.size()
                            : stop.at("entry").is_null() ? 0
                                                         : stop.at("entry").get<std::size_t>() + 1;
  for (std::size_t i = 0; i < shown && i < entries.size(); ++i) {
    const json& e = entries[i];
    out += testkit::line(testkit::unhex(e.at("name_hex")), e.at("offset"), e.at("size"));
  }
  if (!stop.is_null()) out += stop.at("text").get<std::string>() + "\r\n";
  return out;
}

void undo(const staterow& x, const std::vector<fs::path>& dirs) {
  if (!x.undo) return;
  for (const fs::path& d : dirs) x.undo(d);
}

// Runs one row: returns the JSON line, or null when the row was skipped.
json differential(const staterow& x, const std::string& bytes) {
  const testkit::tool& t = under_test();
  testkit::tempdir base;
  fs::permissions(base.path(), fs::perms::owner_all | fs::perms::group_read |
                                   fs::perms::group_exec | fs::perms::others_read |
                                   fs::perms::others_exec);
  const fs::path orig = base / "orig";
  const fs::path copy = base / "copy";
  const std::string path = x.inside.empty() ? "../GAME.EXE" : x.inside;
  if (x.inside.empty()) testkit::write_file(base / "GAME.EXE", bytes);
  for (const fs::path& d : {orig, copy}) {
    fs::create_directory(d);
    if (!x.inside.empty()) testkit::write_file(d / x.inside, bytes);
    const std::string skip = x.prepare(d);
    if (!skip.empty()) {
      std::cout << "[ SKIPPED  ] " << x.what << ": " << skip << "\n";
      undo(x, {orig, copy});
      return nullptr;
    }
  }
  const tree before = look(orig);
  struct stat dir_before = {};
  ::stat(orig.c_str(), &dir_before);
  const testkit::result listed = run(lister(), base.path(), {"--json", "-C", "orig", path}, x.as());
  const testkit::result r = run(fs::absolute(t.command).string(), copy, {path}, x.as());
  const tree after = look(copy);
  struct stat dir_after = {};
  ::stat(orig.c_str(), &dir_after);
  undo(x, {orig, copy});

  EXPECT_TRUE(same_tree(look(orig), before)) << "tamsel-list changed the directory it looked at";
  EXPECT_EQ(dir_after.st_mtim.tv_sec, dir_before.st_mtim.tv_sec);
  EXPECT_EQ(dir_after.st_mtim.tv_nsec, dir_before.st_mtim.tv_nsec);
  EXPECT_EQ(listed.err, "");
  const std::size_t end = listed.out.find(eol());
  if (end == std::string::npos) {
    ADD_FAILURE() << "no JSON line: status " << listed.status << "\n" << listed.out << listed.err;
    return nullptr;
  }
  json j = json::parse(listed.out.substr(0, end));

  // A link that reaches something, or a file it creates, names it by its
  // full path: the end of its chain, followed here link by link.
  for (const json& e : j.at("entries")) {
    const json& there = e.at("existing");
    if (there.is_null() || there.at("kind") != "link" || there.at("reaches").is_null() ||
        there.at("reaches").at("path").is_null()) {
      continue;
    }
    fs::path last = orig / testkit::unhex(e.at("name_hex"));
    for (int hops = 0; fs::is_symlink(last) && hops < 40; ++hops) {
      last = last.parent_path() / fs::read_symlink(last);
    }
    EXPECT_EQ(testkit::unhex(there.at("reaches").at("path_hex")),
              fs::weakly_canonical(last).string());
  }
  // The listing and the verdict.
  EXPECT_EQ(r.out, expected_output(j, path)) << j.dump().substr(0, 2000);
  EXPECT_EQ(r.status, j.at("whole") == true ? 0 : 1);
  EXPECT_EQ(listed.status, r.status);
  // The files left: the prepared tree, with each written entry's bytes in
  // the file the prediction says it lands in, in their order.
  // A directory part may be a link of the prepared tree: the file is
  // named as the tree lists it, and so are its hard links.
  tree expected = before;
  const auto links = links_of(orig);
  const fs::path top = fs::canonical(copy);
  std::vector<std::string> names;    // per entry written, the file it lands in
  std::vector<std::string> aliases;  // the names of those that may be a short name
  for (std::size_t k = 0; k < j.at("entries").size(); ++k) {
    const json& e = j.at("entries").at(k);
    if (e.at("written") != true) continue;
    const std::uint64_t offset = e.at("offset");
    const std::size_t size = e.at("size");
    const fs::path to = k < x.lands.size() && !x.lands[k].empty() ? x.lands[k] : landing(e, orig);
    const std::string name = (fs::weakly_canonical(copy / to.parent_path()) / to.filename())
                                 .lexically_relative(top)
                                 .generic_string();
    names.push_back(name);
    const std::string content = "file " + bytes.substr(static_cast<std::size_t>(offset), size);
    expected[name] = content;
    if (links.count(name) != 0) {
      for (const std::string& other : links.at(name)) expected[other] = content;
    }
    if (e.at("may_alias") == true) aliases.push_back(name);
  }
  // An entry that may be a short name, where no file of its own name is
  // found, went into an earlier file with a long name.
  for (const std::string& name : aliases) listertest::into_long_name(expected, after, name);
  EXPECT_TRUE(same_tree(after, expected)) << j.dump().substr(0, 2000);
  // An entry replaced by a later one lands in that one's file; no entry
  // that is not replaced shares its file with a later one.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const json& by = j.at("entries").at(i).at("replaced_by");
    std::optional<std::size_t> next;
    for (std::size_t k = i + 1; k < names.size() && !next; ++k) {
      if (names[k] == names[i] ||
          (links.count(names[i]) != 0 && links.at(names[i]).size() > 1 &&
           std::count(links.at(names[i]).begin(), links.at(names[i]).end(), names[k]) != 0)) {
        next = k;
      }
    }
    EXPECT_EQ(by.is_null() ? std::optional<std::size_t>() : by.get<std::size_t>(), next)
        << "entry " << i << " lands in " << names[i];
  }
  return j;
}

// Runs row `x` and holds the prediction against the row as checked by
// hand too. A failed assertion ends the row only.
void run_row(staterow x) {
  for (testkit::entry& e : x.entries) {
    if (e.name != "{short}") continue;
    testkit::tempdir probe;
    static_cast<void>(x.prepare(probe.path()));
    e.name = short_name(probe.path(), "LONGFILENAME.TXT");
    if (e.name.empty()) {
      std::cout << "[ SKIPPED  ] " << x.what << ": the system reports no short name\n";
      return;
    }
    std::cout << "[   INFO   ] " << x.what << ": LONGFILENAME.TXT is also " << e.name << "\n";
  }
  const std::string bytes = testkit::build(recipe{x.entries});
  const json j = differential(x, bytes);
  if (j.is_null()) return;
  ASSERT_TRUE(j.contains("entries") && j.contains("stop")) << j.dump().substr(0, 2000);
  const json& entries = j.at("entries");
  ASSERT_EQ(entries.size(), x.entries.size()) << j.dump().substr(0, 2000);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    if (i < x.written.size()) {
      EXPECT_EQ(entries[i].at("written"), x.written[i]);
    }
    if (i < x.existing.size() && x.existing[i] != "?") {
      const json& there = entries[i].at("existing");
      EXPECT_EQ(there.is_null() ? "" : there.at("kind").get<std::string>(), x.existing[i]);
    }
    // A file refused after its write was not refused at its create.
    const bool refused = x.stop && *x.stop == i && x.stop_message.empty();
    EXPECT_EQ(entries[i].at("refused").is_null(), !refused) << entries[i].dump();
    if (i < x.may_alias.size()) {
      EXPECT_EQ(entries[i].at("may_alias"), x.may_alias[i]);
    }
  }
  for (std::size_t i = 0; i < x.replaced_by.size(); ++i) {
    const json& by = entries.at(i).at("replaced_by");
    EXPECT_EQ(by.is_null() ? std::optional<std::size_t>() : by.get<std::size_t>(), x.replaced_by[i])
        << "entry " << i;
  }
  if (x.holds) x.holds(entries);
  if (x.stop) {
    ASSERT_FALSE(j.at("stop").is_null());
    EXPECT_EQ(j.at("stop").at("entry"), *x.stop);
    EXPECT_EQ(j.at("stop").at("text"),
              "catch " + (x.stop_message.empty()
                              ? "Cannot open or create file '" + x.entries[*x.stop].name + "'"
                              : x.stop_message));
    if (!x.reason.empty()) {
      EXPECT_EQ(j.at("stop").at("reason"), x.reason);
    }
  } else {
    EXPECT_TRUE(j.at("stop").is_null()) << j.dump().substr(0, 2000);
  }
}

// A set-ID file of another owner, written by root without the right to
// change its mode but with the right to keep the bits (CAP_FSETID): the
// entry is written, then refused, and the file left empty.
std::vector<staterow> keeper_rows() {
  const auto empty_set_id = [](const fs::path& d) {
    std::string skip = root_only();
    if (!skip.empty()) return skip;
    file(d / "SETID", "");
    if (::chown((d / "SETID").c_str(), kOtherUser, kOtherUser) != 0)
      return std::string("chown failed");
    ::chmod((d / "SETID").c_str(), 06777);
    return no_skip();
  };
  staterow with_bytes = {"a set-ID file of another owner, bits the writer keeps",
                         {{"SETID", "s"}, {"B", "b"}},
                         empty_set_id,
                         {false, false},
                         0,
                         {"file", ""},
                         on::posix};
  with_bytes.keeper = true;
  with_bytes.stop_message = "unable to write to stream";
  staterow empty = with_bytes;
  empty.what = "an empty set-ID file of another owner, bits the writer keeps, an empty entry";
  empty.entries = {{"SETID", ""}, {"B", "b"}};
  return {with_bytes, empty};
}

TEST(ListerHere, EachStateIsPredictedAsTamselMeetsIt) {
  const testkit::tool& t = under_test();
  std::vector<staterow> all = rows();
  for (staterow& x : keeper_rows()) all.push_back(std::move(x));
  for (const staterow& x : all) {
    SCOPED_TRACE(x.what);
    if ((x.systems == on::posix && !t.posix()) || (x.systems == on::win32 && !t.win32())) continue;
    if (x.as() != who::me && !t.emulator.empty()) continue;
    run_row(x);
  }
}

// A directory with something of every kind in the way, and the archive in
// it under one entry's name.
recipe crowded() {
  recipe a;
  a.entries = {{"README.TXT", std::string(50, 'r')},
               {"GREETING.TXT", "hello, world!\r\n"},
               {"OLD.BIN", "new"},
               {"GAME.EXE", "self"},
               {"SUB/A", "a"},
               {"P", "fifo"}};
  return a;
}

void crowd(const fs::path& d, const std::string& archive) {
  testkit::write_file(d / "GAME.EXE", archive);
  fs::create_symlink("README.TXT", d / "GREETING.TXT");
  testkit::write_file(d / "OLD.BIN", std::string(4000, 'o'));
  fs::create_directory(d / "SUB");
  ASSERT_EQ(::mkfifo((d / "P").c_str(), 0644), 0);
}

// Entry i's line of the listing of `img`, as tamsel prints it, with
// tamsel-list's `notes` before its line end.
std::string noted_line(const testkit::archiveimage& img, std::size_t i, const std::string& notes) {
  const std::string l = testkit::line(img.name(i), img.entry_offset(i), img.entry_size(i));
  return l.substr(0, l.size() - 2) + notes + "\r\n";
}

// The listing for people says what stands at each name and why the run
// stops, after the tool's own columns.
TEST(ListerHere, ListingForPeopleSaysWhatIsInTheWay) {
  if (!under_test().posix()) GTEST_SKIP() << "symbolic links and FIFOs are POSIX facilities here";
  const std::string bytes = testkit::build(crowded());
  testkit::tempdir dir;
  crowd(dir.path(), bytes);
  fs::create_directory(dir / "SUB" / "A");
  const testkit::result r = under_test().run_as(lister(), dir.path(), {"-C", ".", "GAME.EXE"});
  const testkit::archiveimage img(crowded());
  auto row = [&](std::size_t i, const std::string& notes) { return noted_line(img, i, notes); };
  EXPECT_EQ(
      r.out,
      relined(testkit::listing_header("GAME.EXE") + row(0, "  (replaced by entry 1)") +
              row(1, "  (through the link to README.TXT, which it creates)") +
              row(2, "  (over a file of 4000 bytes)") + row(3, "  (over the archive itself)") +
              row(4, "  (not written: a directory is in the way)") + row(5, "  (not written)") +
              "GAME.EXE: would stop at entry 4: catch Cannot open or create file "
              "'SUB/A' (a directory is in the way)\r\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// A chain of links is named by the file it ends at, which tamsel writes or
// creates; a single link by its target alone. A name whose directory is
// missing stops the run, in the words of that rule.
TEST(ListerHere, ListingForPeopleNamesTheEndOfAChain) {
  if (!under_test().posix()) GTEST_SKIP() << "symbolic links are a POSIX facility here";
  recipe a;
  a.entries = {{"L", "one"}, {"M", "two"}, {"K", "three"}, {"S/B", "four"}};
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", testkit::build(a));
  fs::create_symlink("L2", dir / "L");
  fs::create_symlink("T", dir / "L2");
  fs::create_symlink("M2", dir / "M");
  fs::create_symlink("A", dir / "M2");
  testkit::write_file(dir / "A", "abcdef");
  fs::create_symlink("B", dir / "K");
  testkit::write_file(dir / "B", "abcd");
  const testkit::result r = under_test().run_as(lister(), dir.path(), {"-C", ".", "GAME.EXE"});
  const testkit::archiveimage img(a);
  const std::string full = fs::canonical(dir.path()).string();
  auto row = [&](std::size_t i, const std::string& notes) { return noted_line(img, i, notes); };
  EXPECT_EQ(
      r.out,
      relined(testkit::listing_header("GAME.EXE") +
              row(0, "  (through the link to L2 and on to " + full + "/T, which it creates)") +
              row(1, "  (through the link to M2 and on to " + full + "/A, a file of 6 bytes)") +
              row(2, "  (through the link to B, a file of 4 bytes)") +
              row(3, "  (not written: " + under_test().not_found() + ")") +
              "GAME.EXE: would stop at entry 3: catch Cannot open or create file 'S/B' (its "
              "directory does not exist, and tamsel creates none)\r\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "");
}

// On Windows a file found under another spelling of its name says the name
// the directory holds.
TEST(ListerHere, ListingForPeopleNamesTheFileFoundInAnotherCase) {
  if (!under_test().win32()) GTEST_SKIP() << "names differ only in case on Windows only";
  recipe a;
  a.entries = {{"readme.txt", "lower"}, {"NEW.TXT", "n"}};
  const testkit::archiveimage img(a);
  testkit::tempdir dir;
  testkit::write_file(dir / "GAME.EXE", img.bytes());
  testkit::write_file(dir / "README.TXT", "upper");
  const testkit::result r = under_test().run_as(lister(), dir.path(), {"-C", ".", "GAME.EXE"});
  std::string first = testkit::line("readme.txt", img.entry_offset(0), 5);
  first.insert(first.size() - 2, "  (over a file of 5 bytes held as README.TXT)");
  EXPECT_EQ(r.out, relined(testkit::listing_header("GAME.EXE") + first +
                           testkit::line("NEW.TXT", img.entry_offset(1), 1) +
                           "GAME.EXE: would write all 2 entries\r\n"));
  EXPECT_EQ(r.status, 0);
}

// The archive path is taken as tamsel started in the directory takes it,
// and a directory that cannot be entered is a usage error.
TEST(ListerHere, PathsAreTakenFromTheDirectory) {
  const testkit::tool& t = under_test();
  testkit::tempdir base;
  fs::create_directory(base / "in");
  testkit::write_file(base / "in" / "G.EXE", testkit::build(testkit::two_entries()));
  const testkit::result there = t.run_as(lister(), base.path(), {"-C", "in", "G.EXE"});
  EXPECT_EQ(there.out,
            relined(testkit::listing_header("G.EXE") + testkit::line("A", 0x36, 3) +
                    testkit::line("BC", 0x39, 300) + "G.EXE: would write all 2 entries\r\n"));
  EXPECT_EQ(there.status, 0);
  const testkit::result missing = t.run_as(lister(), base.path(), {"-C", "none", "G.EXE"});
  EXPECT_EQ(missing.err, "tamsel-list: none: " + t.text(ENOENT, 2) + eol());
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.status, 2);
}

// Under strace, tamsel-list -C opens nothing for writing and makes, changes
// or removes nothing, with every kind of thing in the way and the digests
// read.
TEST(ListerHere, NoCallWritesOrCreatesAnything) {
  const testkit::tool& t = under_test();
  if (!t.posix() || !t.emulator.empty()) GTEST_SKIP() << "traced on a native POSIX build only";
  if (!testkit::on_path("strace")) GTEST_SKIP() << "strace is not installed";
  const std::string bytes = testkit::build(crowded());
  testkit::tempdir dir;
  crowd(dir.path(), bytes);
  const std::string log = (dir / "strace.log").string();
  // A leak check at exit cannot stop a traced process's threads, so a build
  // with sanitizers runs without it here.
  const testkit::result r =
      testkit::run_process({"strace", "-f", "-qq", "-e", "trace=%file,%desc", "-e", "signal=none",
                            "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", log, lister(), "--json",
                            "--sha256", "-C", ".", "GAME.EXE"},
                           dir.path());
  ASSERT_EQ(r.status, 1) << r.err;
  ASSERT_NE(r.out.find("\"kind\":\"fifo\""), std::string::npos) << r.out;
  std::ifstream in(log);
  const std::vector<std::string> changing = {"mkdir",       "rmdir",     "unlink", "rename",
                                             "link",        "symlink",   "chmod",  "chown",
                                             "truncate",    "mknod",     "utime",  "setxattr",
                                             "removexattr", "fallocate", "creat",  "chdir_never"};
  std::size_t opens = 0;
  for (std::string line; std::getline(in, line);) {
    // "PID  call(arguments) = result"
    std::size_t at = line.find_first_not_of("0123456789");
    at = line.find_first_not_of(' ', at);
    if (at == std::string::npos) continue;
    const std::string call = line.substr(at, line.find('(', at) - at);
    if (call == "open" || call == "openat" || call == "openat2") {
      ++opens;
      for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
        EXPECT_EQ(line.find(flag), std::string::npos) << line;
      }
    }
    for (const std::string& c : changing) {
      // "linkat" and "unlinkat" too, but not "readlink".
      const bool named = call.starts_with(c) || call.starts_with("f" + c) ||
                         call.starts_with("l" + c) || call.starts_with("un" + c);
      EXPECT_FALSE(named && !call.starts_with("readlink")) << line;
    }
  }
  EXPECT_GT(opens, 0u) << "the trace shows no open at all";
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace tamsel
