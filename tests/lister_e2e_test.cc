// tamsel-list against tamsel itself, both built programs run as a user runs
// them: for every archive, what tamsel-list --json predicts (the entries
// written, where the run stops and the text printed there) must be what
// tamsel prints and leaves behind when it runs in a fresh directory. The
// archives are the fuzz seeds, a few hundred generated ones and a table of
// rows whose prediction is also checked by hand. Beside it: the command
// line, the listing for people, and that nothing is ever written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "cutter/extract.h"
#include "fuzz/seeds.h"
#include "lister/report.h"
#include "platform/names_win32.h"
#include "platform/sha256.h"
#include "testkit/archive_writer.h"
#include "testkit/listing.h"
#include "testkit/outcome.h"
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

testkit::result list(const fs::path& cwd, const std::vector<std::string>& args,
                     const testkit::conditions& lim = {}) {
  return under_test().run_as(lister(), cwd, args, lim);
}

// `text` with each newline made tamsel-list's line end.
std::string own(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\n') {
      out += eol();
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> split_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  const std::string end_of_line = eol();
  for (std::size_t end; (end = out.find(end_of_line, start)) != std::string::npos;
       start = end + end_of_line.size()) {
    lines.push_back(out.substr(start, end - start));
  }
  EXPECT_EQ(start, out.size()) << "output not ended by the system's line end";
  return lines;
}

std::string sha256_of(const std::string& bytes) {
  platform::sha256 hash;
  hash.add(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  const auto d = hash.finish();
  return lister::hex(d.data(), d.size());
}

// The name of the file an entry lands in, in the working directory, as the
// directory lists it: its last component; on Windows the name as the
// system resolves it, in the case the system folds names to.
std::string landed(const std::string& name, bool win32) {
  if (!win32) return name.substr(name.find_last_of("/\\") + 1);
  const auto parts = split_name(name);
  if (!parts) return name;
  const std::string text = platform::resolve_on_windows(*parts).text();
  return platform::upper_on_windows(text.substr(text.find_last_of('\\') + 1));
}

// The files as `landed` names them. Two files that it takes for one are a
// fault of the folding: the system kept them apart.
testkit::dirstate landed_files(const testkit::dirstate& files, bool win32) {
  testkit::dirstate folded;
  for (const auto& [name, bytes] : files) {
    EXPECT_TRUE(folded.emplace(landed(name, win32), bytes).second)
        << name << " and another file fold to one name";
  }
  return folded;
}

// Compares two outputs, showing only where they first differ.
testing::AssertionResult same_text(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  const std::size_t from = at > 40 ? at - 40 : 0;
  return testing::AssertionFailure()
         << "first difference at byte " << at << " of " << got.size() << " (expected "
         << want.size() << ")\n got:  " << testing::PrintToString(got.substr(from, 100))
         << "\n want: " << testing::PrintToString(want.substr(from, 100));
}

// `text` as the tool prints it, with a line end: every newline goes out as
// CR LF, also one inside an entry's name.
std::string printed(const std::string& text) {
  std::string out;
  for (const char c : text + "\n") {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Holds one JSON line against tamsel's run `r` on the same path in a fresh
// directory that then held `files`; `bytes` is the archive.
void expect_same(const json& j, const testkit::result& r, const testkit::dirstate& files,
                 const std::string& path, const std::string& bytes, bool hashes) {
  const bool win32 = under_test().win32();
  ASSERT_TRUE(j.contains("entries") && j.at("entries").is_array() && j.contains("stop") &&
              (j.at("stop").is_null() || j.at("stop").contains("text")))
      << j.dump().substr(0, 2000);
  const json& entries = j.at("entries");
  const json& stop = j.at("stop");
  // Those written come first, and only those.
  std::size_t written = 0;
  while (written < entries.size() && entries[written].at("written") == true) ++written;
  for (std::size_t i = written; i < entries.size(); ++i) EXPECT_FALSE(entries[i].at("written"));

  auto line_of = [&](std::size_t i) {
    const json& e = entries[i];
    return testkit::line(testkit::unhex(e.at("name_hex")), e.at("offset"), e.at("size"));
  };
  const std::string header = testkit::listing_header(path);
  if (stop.is_null()) {
    std::string expected = header;
    for (std::size_t i = 0; i < entries.size(); ++i) expected += line_of(i);
    EXPECT_TRUE(same_text(r.out, expected));
    EXPECT_EQ(written, entries.size());
    EXPECT_EQ(r.status, 0);
  } else if (stop.at("entry").is_null()) {
    EXPECT_TRUE(same_text(r.out, printed(stop.at("text"))));
    EXPECT_EQ(written, 0u);
  } else {
    EXPECT_EQ(stop.at("entry"), written);
    std::string prefix = header;
    for (std::size_t i = 0; i < written; ++i) prefix += line_of(i);
    const std::string tail = printed(stop.at("text"));
    ASSERT_GE(r.out.size(), prefix.size() + tail.size())
        << same_text(r.out, prefix + tail).message();
    EXPECT_TRUE(same_text(r.out.substr(0, prefix.size()), prefix));
    EXPECT_TRUE(same_text(r.out.substr(r.out.size() - tail.size()), tail));
    const std::string middle =
        r.out.substr(prefix.size(), r.out.size() - prefix.size() - tail.size());
    if (written < entries.size()) {
      // The line of the entry it stops at is printed whole, or, for a name
      // that is not UTF-8, up to its first bad byte.
      const std::string row = line_of(written);
      if (tail == "catch 4invalid UTF-8 sequence\r\n") {
        EXPECT_LT(middle.size(), row.size() - 2);
        EXPECT_EQ(row.substr(0, middle.size()), middle);
      } else {
        EXPECT_TRUE(same_text(middle, row));
      }
    } else {
      EXPECT_EQ(middle, "");  // its record is past the end: no line
    }
  }
  const bool caught = !stop.is_null() && stop.at("text").get<std::string>().starts_with("catch ");
  EXPECT_EQ(r.status, caught ? 1 : 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(j.at("whole"), stop.is_null());

  // The files: one per entry written and not replaced by a later one, with
  // its bytes, under its name.
  testkit::dirstate expected;
  for (std::size_t i = 0; i < written; ++i) {
    const json& e = entries[i];
    const std::uint64_t offset = e.at("offset");
    const std::size_t size = e.at("size");
    const std::string data = bytes.substr(static_cast<std::size_t>(offset), size);
    if (hashes) {
      EXPECT_EQ(e.at("sha256"), sha256_of(data)) << "entry " << i;
    }
    if (!e.at("replaced_by").is_null()) continue;
    // Only the last entry of a file is not replaced.
    const std::string name = landed(testkit::unhex(e.at("name_hex")), win32);
    EXPECT_EQ(expected.count(name), 0u) << "entry " << i << " is not the only one left in " << name;
    expected[name] = data;
  }
  const testkit::dirstate found = landed_files(files, win32);
  // An entry that may be a short name, written where no file of its own
  // name is found, went into an earlier file with a long name.
  for (std::size_t i = 0; i < written; ++i) {
    const json& e = entries[i];
    if (e.at("may_alias") != true || !e.at("replaced_by").is_null()) continue;
    EXPECT_TRUE(win32) << "entry " << i << ": a short name on POSIX";
    listertest::into_long_name(expected, found, landed(testkit::unhex(e.at("name_hex")), win32));
  }
  EXPECT_EQ(found, expected);
}

// Runs tamsel-list over all `archives` at once and tamsel over each in a
// fresh directory, and holds the two against each other. Returns the JSON
// lines.
std::vector<json> differential(const std::vector<std::string>& archives, bool hashes) {
  testkit::tempdir base;
  fs::create_directory(base / "in");
  fs::create_directory(base / "look");
  fs::create_directory(base / "work");
  std::vector<std::string> args = {"--json"};
  if (hashes) args.push_back("--sha256");
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < archives.size(); ++i) {
    const std::string name = "T" + std::to_string(i) + ".EXE";
    testkit::write_file(base / "in" / name, archives[i]);
    paths.push_back("../in/" + name);
  }
  args.insert(args.end(), paths.begin(), paths.end());
  const testkit::dirstate before = testkit::snapshot(base.path());
  const testkit::result listed = list(base / "look", args);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(testkit::snapshot(base.path()), before) << "tamsel-list wrote something";

  std::vector<json> lines;
  for (const std::string& l : split_lines(listed.out)) lines.push_back(json::parse(l));
  EXPECT_EQ(lines.size(), archives.size());
  bool all_whole = true;
  for (std::size_t i = 0; i < archives.size() && i < lines.size(); ++i) {
    SCOPED_TRACE("archive " + std::to_string(i) + " " + lines[i].dump().substr(0, 400));
    EXPECT_EQ(testkit::unhex(lines[i].at("file_hex")), paths[i]);
    all_whole = all_whole && lines[i].at("whole") == true;
    for (const auto& e : fs::directory_iterator(base / "work")) fs::remove_all(e.path());
    const testkit::result r = under_test().run(base / "work", {paths[i]});
    expect_same(lines[i], r, testkit::snapshot(base / "work"), paths[i], archives[i], hashes);
  }
  EXPECT_EQ(listed.status, all_whole ? 0 : 1);
  return lines;
}

// --- The archives --------------------------------------------------------------

// Names of every kind the two systems treat differently or alike.
const std::vector<std::string>& name_pool() {
  static const std::vector<std::string> pool = {
      // plain, and beyond ASCII
      "A", "b.txt", "README.TXT", "DATA.BIN", "x y", "..a", "...txt",
      "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt",
      // one file under several names, by case beyond A to Z and a last "."
      "a", "./A", ".\\a", "A.", "A ", "A. .", "A/.", "A /.", "./A./.", "\xC3\xA4", "\xC3\x84",
      "\xCF\x83", "\xCE\xA3", "\xCF\x82",
      // a long name and short names that may stand for it
      "longfilename.txt", "LONG~LMQ.TXT", "LONGFI~1.TXT",
      // directory parts
      "SUB/A", "SUB\\B", "./SUB/C", "A//B", ".//D", "A/", "A/ .", " /.", ". /A",
      // names that reach out or name the directory
      "../UP", "..\\UP", "a/../b", "..", ".", "./", "/abs-tamsel-list-test", "\\abs", "C:x",
      // what Windows refuses and POSIX takes
      "CON", "nul.txt", "com1", "AUX .DAT", "AB:C", "a<b", "a|b", "a?b", "a*b", "q\"q", "...",
      ".. ", ". ", "B. ",
      // not UTF-8: code page 437, a stray byte, cut short, a surrogate, overlong
      std::string("\x9A") + "BER.TXT", "\xFF", "x\xC3", "\xED\xA0\x80", "\xC0\xAF",
      // lengths at the limit of a component
      std::string(255, 'n'), std::string(256, 'n')};
  return pool;
}

std::vector<std::string> generated(std::size_t count) {
  std::mt19937 random(18);
  const auto& pool = name_pool();
  std::vector<std::string> archives;
  for (std::size_t n = 0; n < count; ++n) {
    recipe a;
    const int entries = static_cast<int>(random() % 7);
    for (int i = 0; i < entries; ++i) {
      // Mostly plain names, so that runs get past their first entry.
      const std::string name =
          random() % 3 == 0 ? pool[random() % pool.size()] : pool[random() % 8];
      a.entries.push_back({name, std::string(random() % 200, static_cast<char>('a' + i))});
    }
    a.terminated = random() % 20 != 0;
    testkit::archiveimage img(a);
    switch (random() % 8) {
      case 0:  // cut short anywhere
        img.cut(random() % (img.size() + 1));
        break;
      case 1:  // an entry that claims more bytes than there are
        if (img.count() > 0) img.set16(img.size_field(random() % img.count()), 0xFFF0);
        break;
      case 2:  // one byte of the head changed
        img.bump_byte(random() % img.data_start());
        break;
      case 3:  // not of the tool's kind after all
        img.set_byte(random() % 2, 'X');
        break;
      default:
        break;
    }
    archives.push_back(img.bytes());
  }
  return archives;
}

TEST(ListerDifferential, FuzzSeedsAreListedAsTamselUnpacksThem) {
  std::vector<std::string> archives;
  for (const fuzz::seed& s : fuzz::seeds()) {
    if (!s.input.empty()) archives.push_back(s.input.substr(1));  // the file, as it is
  }
  differential(archives, false);
}

TEST(ListerDifferential, GeneratedArchivesAreListedAsTamselUnpacksThem) {
  // Each run under an emulator costs a good part of a second.
  const std::size_t count = under_test().emulator.empty() ? 400 : 120;
  const std::vector<std::string> archives = generated(count);
  const std::vector<json> lines = differential(archives, true);
  // The generator reaches every kind of outcome.
  std::size_t whole = 0, refused = 0, bounds = 0, utf = 0, notice = 0;
  for (const json& j : lines) {
    ASSERT_TRUE(j.contains("whole") && j.contains("stop")) << j.dump().substr(0, 2000);
    if (j.at("whole") == true) ++whole;
    if (j.at("stop").is_null()) continue;
    const std::string text = j.at("stop").at("text");
    refused += text.starts_with("catch Cannot open or create file");
    bounds += text.starts_with("catch ArrayBoundsError");
    utf += text == "catch 4invalid UTF-8 sequence";
    notice += text.ends_with("not kelbo's archive!");
  }
  EXPECT_GT(whole, 0u);
  EXPECT_GT(refused, 0u);
  EXPECT_GT(bounds, 0u);
  EXPECT_GT(utf, 0u);
  EXPECT_GT(notice, 0u);
}

// Through a pipe, read whole into memory as tamsel reads it, the listing
// is that of tamsel through a pipe too.
TEST(ListerDifferential, PipedArchivesAreListedAsTamselUnpacksThem) {
  if (!under_test().posix()) GTEST_SKIP() << "/dev/stdin is a POSIX name";
  if (!testkit::on_path("bash")) GTEST_SKIP() << "bash is not installed";
  recipe a;
  a.entries = {{"README.TXT", "read me"}, {"BIG.BIN", std::string(60000, 'b')}, {"LAST", "end"}};
  const testkit::archiveimage img(a);
  const std::string cuts[] = {
      img.bytes(), img.bytes().substr(0, static_cast<std::size_t>(img.names_start()) + 5),
      img.bytes().substr(0, static_cast<std::size_t>(img.entry_offset(1)) + 100)};
  for (const std::string& bytes : cuts) {
    SCOPED_TRACE(bytes.size());
    testkit::tempdir in, work;
    testkit::write_file(in / "GAME.EXE", bytes);
    // bash -c SCRIPT bash ARCHIVE PROGRAM ARGS...: the archive on the
    // program's standard input, named /dev/stdin.
    auto piped = [&](const std::string& program, const std::vector<std::string>& args) {
      std::vector<std::string> argv = {"bash", "-c", "cat \"$1\" | \"${@:2}\" /dev/stdin", "bash",
                                       (in / "GAME.EXE").string()};
      if (!under_test().emulator.empty()) argv.push_back(under_test().emulator);
      argv.push_back(program);
      argv.insert(argv.end(), args.begin(), args.end());
      return testkit::run_process(argv, work.path());
    };
    const testkit::result listed = piped(lister(), {"--json", "--sha256"});
    EXPECT_TRUE(testkit::snapshot(work.path()).empty()) << "tamsel-list wrote something";
    const std::vector<std::string> lines = split_lines(listed.out);
    ASSERT_EQ(lines.size(), 1u) << listed.out << listed.err;
    const json j = json::parse(lines[0]);
    const testkit::result r = piped(fs::absolute(under_test().command).string(), {});
    expect_same(j, r, testkit::snapshot(work.path()), "/dev/stdin", bytes, true);
    // --cat takes the pipe's size as tamsel does: the last entry's bytes
    // where tamsel wrote them, none where it did not.
    const testkit::result last = piped(lister(), {"--cat", "LAST"});
    if (bytes == img.bytes()) {
      EXPECT_EQ(last.out, "end");
      EXPECT_EQ(last.status, 0) << last.err;
    } else if (fs::exists(work / "LAST")) {
      EXPECT_EQ(last.status, 0) << last.err;
      EXPECT_EQ(last.out, testkit::read_file(work / "LAST"));
    } else {
      EXPECT_EQ(last.status, 1) << last.err;
      EXPECT_EQ(last.out, "");
    }
  }
}

// --- Rows checked by hand as well --------------------------------------------------

struct row {
  const char* what;
  std::string bytes;
  std::vector<bool> written;         // per entry decoded
  std::optional<std::size_t> stop;   // entry index; none for whole or before the listing
  std::string text;                  // the stop's text, {path} for the path; empty when whole
  std::string reason = {};           // the stop's code in JSON
  std::vector<bool> may_alias = {};  // per entry, where any is
  std::string gloss = {};            // the stop's plain words in the listing for people
  std::string program = {};          // what shows an ordinary program in JSON; "" for nothing
};

recipe with(std::vector<testkit::entry> entries) {
  recipe a;
  a.entries = std::move(entries);
  return a;
}

std::vector<row> rows() {
  const bool win32 = under_test().win32();
  const std::string refused = "catch Cannot open or create file '";
  testkit::archiveimage cut_data(with({{"A", "abc"}, {"B", "defg"}}));
  cut_data.cut_tail(1);
  testkit::archiveimage cut_records(with({{"A", "abc"}, {"B", "defg"}}));
  cut_records.cut(cut_records.size_field(0) + 1);
  recipe unterminated = with({{"A", ""}});
  unterminated.terminated = false;
  testkit::archiveimage at_end(unterminated);
  at_end.cut(at_end.records_start());
  const testkit::archiveimage no_names{recipe{}};
  // Paths at the system's limit: "./" parts, then a letter.
  std::string longest;
  for (int i = 0; i < 2047; ++i) longest += "./";
  longest += "L";
  std::vector<row> table = {
      {"two entries", testkit::build(testkit::two_entries()), {true, true}, {}, ""},
      {"one byte M", "M", {}, {}, "catch ArrayBoundsError tamsel(40)", "too-short"},
      {"header cut short",
       std::string("MZ\x20\x00\x01", 5),
       {},
       {},
       "catch ArrayBoundsError tamsel(47)",
       "header-cut"},
      {"no names at all", testkit::build(recipe{}), {}, {}, ""},
      {"page counts far past the end",
       testkit::archiveimage(recipe{}).set16(2, 0xFFFF).set16(4, 0xFFFF).bytes(),
       {},
       {},
       ""},
      {"name list running to the end",
       no_names.bytes().substr(0, static_cast<std::size_t>(no_names.names_start())) + "A",
       {},
       0,
       "catch ArrayBoundsError tamsel(68)",
       "records-cut"},
      {"name list ending at the file's end",
       at_end.bytes(),
       {},
       0,
       "catch ArrayBoundsError tamsel(68)",
       "records-cut"},
      {"the longest path", testkit::build(with({{longest, "l"}})), {true}, {}, ""},
      {"a path one byte too long",
       testkit::build(with({{longest + "L", "l"}})),
       {win32},
       win32 ? std::nullopt : std::optional<std::size_t>(0),
       win32 ? "" : refused + longest + "L'",
       win32 ? "" : "path-too-long"},
      {"the same name twice",
       testkit::build(with({{"SAME", "first"}, {"SAME", "second!"}})),
       {true, true},
       {},
       ""},
      {"empty last entry at the file's end",
       testkit::build(with({{"DATA", "12345"}, {"LAST", ""}})),
       {true, true},
       {},
       ""},
      {"a name beyond ASCII",
       testkit::build(with({{"\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.txt", "s"}})),
       {true},
       {},
       ""},
      {"empty file", "", {}, {}, "catch ArrayBoundsError tamsel(40)", "too-short"},
      {"another kind of file", "XYZ", {}, {}, "{path} : not kelbo's archive!", "not-archive"},
      {"data cut short",
       cut_data.bytes(),
       {true, false},
       1,
       "catch ArrayBoundsError tamsel(73)",
       "data-cut"},
      {"record table cut short",
       cut_records.bytes(),
       {},
       0,
       "catch ArrayBoundsError tamsel(68)",
       "records-cut",
       {},
       "the record table ends early"},
      {"a directory that does not exist",
       testkit::build(with({{"OK", "1"}, {"SUB/A", "2"}, {"AFTER", "3"}})),
       {true, false, false},
       1,
       refused + "SUB/A'",
       "no-directory"},
      {"code page 437 name, then more",
       testkit::build(with({{"\x9A"
                             "BER.TXT",
                             "u"},
                            {"NEXT", "n"}})),
       {false, false},
       0,
       "catch 4invalid UTF-8 sequence",
       "name-not-utf8"},
      // What Windows refuses stops the run there; elsewhere it is a name.
      {"the console device",
       testkit::build(with({{"CON", "c"}})),
       {!win32},
       win32 ? std::optional<std::size_t>(0) : std::nullopt,
       win32 ? refused + "CON'" : "",
       win32 ? "reserved-name" : ""},
      {"a wildcard",
       testkit::build(with({{"a*b", "w"}})),
       {!win32},
       win32 ? std::optional<std::size_t>(0) : std::nullopt,
       win32 ? refused + "a*b'" : "",
       win32 ? "bad-character" : ""},
      {"names a directory",
       testkit::build(with({{"./", "d"}})),
       {false},
       0,
       refused + "./'",
       "names-directory"},
      {"reaches out",
       testkit::build(with({{"OK", "1"}, {"../UP", "u"}})),
       {true, false},
       1,
       refused + "../UP'",
       "outside-directory",
       {},
       "it has a \"..\" part: it would land outside the directory"},
      {"absolute by a backslash",
       testkit::build(with({{"\\ABS", "a"}})),
       {false},
       0,
       refused + "\\ABS'",
       "outside-directory",
       {},
       "it is absolute: it would land outside the directory"},
      {"a drive",
       testkit::build(with({{"C:X", "c"}})),
       {false},
       0,
       refused + "C:X'",
       "outside-directory",
       {},
       "it starts with a drive: it would land outside the directory"},
      {"a part too long",
       testkit::build(with({{std::string(256, 'n'), "n"}})),
       {false},
       0,
       refused + std::string(256, 'n') + "'",
       "name-too-long"},
      {"nothing left of it on Windows",
       testkit::build(with({{". ", "e"}})),
       {!win32},
       win32 ? std::optional<std::size_t>(0) : std::nullopt,
       win32 ? refused + ". '" : "",
       win32 ? "empty-name" : ""},
      // A last "." component: Windows writes the file before it.
      {"the smallest A/.",
       testkit::unhex("4d5a0300010000412f2e0000000003000000616263"),
       {win32},
       win32 ? std::nullopt : std::optional<std::size_t>(0),
       win32 ? "" : refused + "A/.'",
       win32 ? "" : "no-directory"},
      {"the directory itself, by a blank and a dot",
       testkit::build(with({{" /.", "g"}})),
       {false},
       0,
       refused + " /.'",
       win32 ? "names-directory" : "no-directory"},
      // Case beyond A to Z, as the system folds it, and what it leaves apart.
      {"case beyond ASCII",
       testkit::build(with({{"\xC3\xA4", "1"},      // ä
                            {"\xC3\x84", "2"},      // Ä
                            {"\xCF\x83", "3"},      // σ
                            {"\xCE\xA3", "4"},      // Σ
                            {"\xC7\x86", "5"},      // ǆ
                            {"\xC7\x84", "6"},      // Ǆ
                            {"\xEF\xBD\x81", "7"},  // fullwidth a
                            {"\xEF\xBC\xA1", "8"},  // fullwidth A
                            {"\xCF\x82", "9"},      // final sigma: not Σ
                            {"\xC7\x85", "10"},     // ǅ: not Ǆ
                            {"\xC4\xB1", "11"},     // dotless i: not I
                            {"I", "12"}})),
       std::vector<bool>(12, true),
       {},
       ""},
      // A name of a short name's form after a long name: under Wine the
      // long name's short name is LONG~LMQ.TXT, on NTFS LONGFI~1.TXT.
      {"a short name of an earlier file",
       testkit::build(with({{"longfilename.txt", "long"},
                            {"LONG~LMQ.TXT", "short, Wine"},
                            {"LONGFI~1.TXT", "short, NTFS"}})),
       {true, true, true},
       {},
       "",
       "",
       {false, win32, win32}},
  };
  // Ordinary programs, made by hand: the newer header their DOS header
  // points to, or names that hold control characters. tamsel takes each
  // for an archive and the code behind the header for names; the 16-bit
  // and the linear one end where their name list would start.
  std::string dos_names("....AB\x01\0\0", 9);  // one name of a control character at 0x44
  dos_names.resize(64, '\0');
  table.push_back({"a 32-bit Windows program",
                   testkit::windows_program(),
                   {!win32, false},
                   win32 ? 0 : 1,
                   win32 ? refused + "L\x01\x03'" : "catch 4invalid UTF-8 sequence",
                   win32 ? "bad-character" : "name-not-utf8",
                   {},
                   std::string(win32 ? "it holds a character that Windows refuses in names"
                                     : "the name is not UTF-8") +
                       "; it looks like an ordinary program, not an archive",
                   "PE"});
  table.push_back({"a 16-bit Windows program",
                   testkit::dos_program(0x40, "NE\x05\x0A"),
                   {},
                   {},
                   "",
                   "",
                   {},
                   "",
                   "NE"});
  table.push_back({"a linear executable",
                   testkit::dos_program(0x40, std::string("LE\0\0", 4)),
                   {},
                   {},
                   "",
                   "",
                   {},
                   "",
                   "LE"});
  table.push_back({"a DOS program whose names are no text",
                   testkit::dos_program(0x1000, dos_names),
                   {!win32},
                   win32 ? std::optional<std::size_t>(0) : std::nullopt,
                   win32 ? refused + "AB\x01'" : "",
                   win32 ? "bad-character" : "",
                   {},
                   win32 ? "it holds a character that Windows refuses in names; it looks like an "
                           "ordinary program, not an archive"
                         : "",
                   "names"});
  // The other forms of a last "." component, each alone in an archive.
  for (const char* form : {"A\\.", "A//.", "./A/.", "A./.", "A /.", "A. ./."}) {
    table.push_back({form,
                     testkit::build(with({{form, "f"}})),
                     {win32},
                     win32 ? std::nullopt : std::optional<std::size_t>(0),
                     win32 ? "" : refused + form + "'",
                     win32 ? "" : "no-directory"});
  }
  return table;
}

TEST(ListerRows, EachRowIsPredictedAsExpected) {
  const std::vector<row> table = rows();
  std::vector<std::string> archives;
  archives.reserve(table.size());
  for (const row& x : table) archives.push_back(x.bytes);
  const std::vector<json> lines = differential(archives, false);
  ASSERT_EQ(lines.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    const row& x = table[i];
    const json& j = lines[i];
    SCOPED_TRACE(x.what);
    ASSERT_TRUE(j.contains("entries") && j.contains("stop")) << j.dump().substr(0, 2000);
    ASSERT_EQ(j.at("entries").size(), x.written.size());
    for (std::size_t k = 0; k < x.written.size(); ++k) {
      EXPECT_EQ(j["entries"][k]["written"], x.written[k]) << "entry " << k;
      const bool alias = k < x.may_alias.size() && x.may_alias[k];
      EXPECT_EQ(j["entries"][k]["may_alias"], alias) << "entry " << k;
    }
    EXPECT_EQ(j.at("ordinary_program"), x.program.empty() ? json(nullptr) : json(x.program));
    if (x.text.empty()) {
      EXPECT_TRUE(j.at("stop").is_null());
      continue;
    }
    ASSERT_FALSE(j.at("stop").is_null());
    std::string text = x.text;
    if (text.starts_with("{path}")) text.replace(0, 6, "../in/T" + std::to_string(i) + ".EXE");
    EXPECT_EQ(j["stop"]["text"], text);
    EXPECT_EQ(j["stop"].value("reason", "(none)"), x.reason);
    if (x.stop) {
      EXPECT_EQ(j["stop"]["entry"], *x.stop);
    } else {
      EXPECT_TRUE(j["stop"]["entry"].is_null());
    }
    if (!x.gloss.empty()) {
      // The listing for people ends in the verdict, the stop's text and
      // its plain words.
      testkit::tempdir dir;
      testkit::write_file(dir / "T.EXE", x.bytes);
      const testkit::result people = list(dir.path(), {"T.EXE"});
      const std::string verdict = own(" " + text + " (" + x.gloss + ")\n");
      ASSERT_GE(people.out.size(), verdict.size()) << people.out;
      EXPECT_EQ(people.out.substr(people.out.size() - verdict.size()), verdict);
    }
  }
}

// --- The command line and the listing for people ---------------------------------

TEST(ListerCommandLine, UsageAndOptions) {
  testkit::tempdir dir;
  testkit::write_file(dir / "G.EXE", testkit::build(testkit::two_entries()));
  testkit::write_file(dir / "-x", testkit::build(testkit::two_entries()));
  testkit::write_file(dir / "-", testkit::build(testkit::two_entries()));
  testkit::write_file(dir / "--json", testkit::build(testkit::two_entries()));
  const std::string usage =
      own("usage: tamsel-list [--json] [--sha256] [-C DIR] FILE...\n"
          "       tamsel-list --cat NAME FILE\n"
          "       tamsel-list --index N FILE\n");
  auto unknown = [](const std::string& option) {
    return own("tamsel-list: unknown option '" + option +
               "' (a file whose name starts with '-' follows '--')\n");
  };
  const std::string cat_alone =
      own("tamsel-list: --cat takes exactly one FILE and no other option\n");
  const std::string index_alone =
      own("tamsel-list: --index takes exactly one FILE and no other option\n");
  const std::string one_entry =
      own("tamsel-list: --cat and --index choose one entry: give one of them, once\n");
  auto not_number = [](const std::string& text) {
    return own("tamsel-list: --index needs the number of an entry, not '" + text + "'\n");
  };
  struct commandrow {
    std::vector<std::string> args;
    std::string err;
    int status;
    std::string out;  // "*" for anything but nothing
    testkit::conditions lim = {};
  } cases[] = {
      {{}, usage, 2, ""},
      {{"--json"}, usage, 2, ""},
      {{"--bogus", "G.EXE"}, unknown("--bogus") + usage, 2, ""},
      {{"-x"}, unknown("-x") + usage, 2, ""},
      {{"--", "-x"}, "", 0, "*"},
      {{"--", "--json"}, "", 0, "*"},  // a file named so
      {{"-"}, "", 0, "*"},             // a file, not an option
      {{"G.EXE", "--json"}, "", 0, "*"},
      {{"G.EXE", "MISSING.EXE"}, "", 1, "*"},
      {{"--version"}, "", 0, own("tamsel-list 1.1.0\n")},
      {{"G.EXE", "--version"}, "", 0, own("tamsel-list 1.1.0\n")},
      {{"--cat"}, own("tamsel-list: --cat needs the name of an entry\n") + usage, 2, ""},
      {{"--cat", "A"}, cat_alone + usage, 2, ""},
      {{"--cat", "A", "G.EXE", "G.EXE"}, cat_alone + usage, 2, ""},
      {{"--cat", "A", "--json", "G.EXE"}, cat_alone + usage, 2, ""},
      {{"--cat", "A", "--sha256", "G.EXE"}, cat_alone + usage, 2, ""},
      {{"--cat", "A", "G.EXE"}, "", 0, "abc"},
      {{"--cat", "B", "G.EXE"}, own("tamsel-list: G.EXE: no entry is named 'B'\n"), 1, ""},
      {{"--cat", "--", "G.EXE"}, own("tamsel-list: G.EXE: no entry is named '--'\n"), 1, ""},
      {{"--cat", "A", "--cat", "BC", "G.EXE"}, one_entry + usage, 2, ""},
      {{"--cat", "A", "--index", "0", "G.EXE"}, one_entry + usage, 2, ""},
      {{"--index", "0", "--index", "0", "G.EXE"}, one_entry + usage, 2, ""},
      {{"-C", ".", "--cat", "A", "G.EXE"}, cat_alone + usage, 2, ""},
      {{"--cat", "A", "--directory=.", "G.EXE"}, cat_alone + usage, 2, ""},
      {{"--index", "0", "-C", ".", "G.EXE"}, index_alone + usage, 2, ""},
      {{"--index", "0", "--json", "G.EXE"}, index_alone + usage, 2, ""},
      {{"--index", "0"}, index_alone + usage, 2, ""},
      {{"--index"}, own("tamsel-list: --index needs the number of an entry\n") + usage, 2, ""},
      {{"--index", "A", "G.EXE"}, not_number("A") + usage, 2, ""},
      {{"--index", "-1", "G.EXE"}, not_number("-1") + usage, 2, ""},
      {{"--index", "+1", "G.EXE"}, not_number("+1") + usage, 2, ""},
      {{"--index", "", "G.EXE"}, not_number("") + usage, 2, ""},
      {{"--index", "0", "G.EXE"}, "", 0, "abc"},
      {{"--index", "00", "G.EXE"}, "", 0, "abc"},
      {{"--index", "2", "G.EXE"},
       own("tamsel-list: G.EXE: no entry is numbered 2: the listing numbers them 0 to 1\n"),
       1,
       ""},
      {{"--index", "18446744073709551616", "G.EXE"},
       own("tamsel-list: G.EXE: no entry is numbered 18446744073709551616: the listing numbers "
           "them 0 to 1\n"),
       1,
       ""},
      {{"-C"}, own("tamsel-list: option '-C' needs a directory\n") + usage, 2, ""},
      {{"G.EXE", "--directory"},
       own("tamsel-list: option '--directory' needs a directory\n") + usage,
       2,
       ""},
      {{"-C", ".", "G.EXE"}, "", 0, "*"},
      {{"--directory=.", "--json", "G.EXE"}, "", 0, "*"},
      // Whole, but its listing lost on the way out.
      {{"G.EXE"},
       own("tamsel-list: standard output: " + under_test().text(ENOSPC, 112 /* ERROR_DISK_FULL */) +
           "\n"),
       1,
       "",
       {.out_file = "/dev/full"}},
  };
  for (const commandrow& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const testkit::result r = list(dir.path(), c.args, c.lim);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    if (c.out == "*") {
      EXPECT_FALSE(r.out.empty());
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

// --help: the usage, every option, the exit statuses and the manual page.
TEST(ListerCommandLine, HelpNamesEveryOptionAndStatus) {
  testkit::tempdir dir;
  const testkit::result r = list(dir.path(), {"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> lines = split_lines(r.out);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "usage: tamsel-list [--json] [--sha256] [-C DIR] FILE...");
  for (const char* word : {"-C DIR, --directory DIR", "-CDIR", "--directory=DIR", "--json",
                           "--sha256", "--cat NAME", "--index N", "-h, --help", "--version",
                           "Exit status: 0", "1 when", "2 for", "see tamsel-list(1)."}) {
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
  }
  EXPECT_EQ(list(dir.path(), {"-h"}).out, r.out);
}

// The directory's option in each of getopt's forms: all of them predict in
// that directory, where a directory stands in entry A's way.
TEST(ListerCommandLine, DirectoryOptionInEveryForm) {
  testkit::tempdir dir;
  testkit::write_file(dir / "G.EXE", testkit::build(testkit::two_entries()));
  fs::create_directories(dir / "in" / "A");
  const testkit::result there = list(dir.path(), {"-C", "in", "../G.EXE"});
  EXPECT_EQ(there.status, 1);
  EXPECT_NE(there.out.find("a directory is in the way"), std::string::npos) << there.out;
  EXPECT_EQ(list(dir.path(), {"G.EXE"}).status, 0);  // an empty directory takes it whole
  const std::vector<std::string> forms[] = {
      {"-Cin", "../G.EXE"},
      {"--directory", "in", "../G.EXE"},
      {"--directory=in", "../G.EXE"},
      {"../G.EXE", "-Cin"},
  };
  for (const std::vector<std::string>& args : forms) {
    SCOPED_TRACE(testing::PrintToString(args));
    const testkit::result r = list(dir.path(), args);
    EXPECT_EQ(r.status, there.status);
    EXPECT_EQ(r.out, there.out);
    EXPECT_EQ(r.err, there.err);
  }
}

TEST(ListerCommandLine, ListingForPeopleUsesTheToolsColumns) {
  testkit::tempdir dir;
  testkit::write_file(dir / "G.EXE", testkit::build(testkit::two_entries()));
  testkit::write_file(dir / "C.EXE", testkit::build(with({{"OK", "1"},
                                                          {"\x9A"
                                                           "BER",
                                                           "2"}})));
  testkit::write_file(dir / "ONE.EXE", testkit::build(with({{"ONLY", "1"}})));
  testkit::write_file(dir / "N.TXT", "plain text");
  // One file under three names: each entry is replaced by the next of them.
  const testkit::archiveimage same(with({{"A", "1"}, {"B", "2"}, {"./A", "3"}, {".//A", "4"}}));
  testkit::write_file(dir / "S.EXE", same.bytes());
  const testkit::result r = list(dir.path(), {"G.EXE", "C.EXE", "ONE.EXE", "N.TXT", "S.EXE"});
  EXPECT_EQ(r.out,
            relined(testkit::listing_header("G.EXE") + testkit::line("A", 0x36, 3) +
                    testkit::line("BC", 0x39, 300)) +
                own("G.EXE: would write all 2 entries\n") +
                relined(testkit::listing_header("C.EXE") + testkit::line("OK", 0x39, 1)) +
                // The code page 437 reading, padded by its 4 stored bytes as
                // the tool pads them
                own("         \xC3\x9C"
                    "BER : 0x0003a :     1  (not written)\n"
                    "C.EXE: would stop at entry 1: catch 4invalid UTF-8 sequence (the name is "
                    "not UTF-8)\n") +
                relined(testkit::listing_header("ONE.EXE") + testkit::line("ONLY", 0x30, 1)) +
                own("ONE.EXE: would write all 1 entry\n"
                    "N.TXT : not kelbo's archive! (it does not start with \"MZ\")\n") +
                relined(testkit::listing_header("S.EXE") +
                        "            A : 0x0004a :     1  (replaced by entry 2)\r\n" +
                        testkit::line("B", 0x4b, 1) +
                        "          ./A : 0x0004c :     1  (replaced by entry 3)\r\n" +
                        testkit::line(".//A", 0x4d, 1)) +
                own("S.EXE: would write all 4 entries\n"));
  EXPECT_EQ(r.status, 1);
}

// A file that looks like an ordinary program says so also where tamsel
// would unpack it whole, where the verdict has no other words; an archive
// does not. (A stop's words and these: the rows above.)
TEST(ListerCommandLine, VerdictSaysWhenTheFileLooksLikeAProgram) {
  testkit::tempdir dir;
  testkit::write_file(dir / "NE.EXE", testkit::dos_program(0x40, "NE\x05\x0A"));
  testkit::write_file(dir / "G.EXE", testkit::build(testkit::two_entries()));
  struct verdictrow {
    const char* file;
    std::string verdict;
  } cases[] = {
      {"NE.EXE",
       "NE.EXE: would write all 0 entries (it looks like an ordinary program, not an archive)"},
      {"G.EXE", "G.EXE: would write all 2 entries"},
  };
  for (const verdictrow& c : cases) {
    SCOPED_TRACE(c.file);
    const testkit::result r = list(dir.path(), {c.file});
    const std::vector<std::string> lines = split_lines(r.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.verdict);
    EXPECT_EQ(r.status, 0);
  }
}

// The listing pads a name that is not UTF-8 as tamsel pads it, by its
// stored bytes: tamsel's own line up to the bad byte is the listing's up to
// the reading of that byte.
TEST(ListerCommandLine, NameThatIsNotUtf8IsPaddedAsTamselPadsIt) {
  testkit::tempdir dir, work;
  const std::string names[] = {std::string("\x81") + "BER.TXT", "\x9A", "CAF\x90",
                               std::string(12, 'x') + "\xFF", std::string(14, 'y') + "\x82"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    testkit::write_file(dir / "G.EXE", testkit::build(with({{name, "1"}})));
    const std::string tamsel = under_test().run(work.path(), {(dir / "G.EXE").string()}).out;
    const testkit::result listed = list(work.path(), {(dir / "G.EXE").string()});
    const std::size_t header = testkit::listing_header((dir / "G.EXE").string()).size();
    // tamsel: the blanks, the bytes before the bad one, then its catch.
    const std::size_t blanks = name.size() < 13 ? 13 - name.size() : 0;
    ASSERT_GT(tamsel.size(), header + blanks);
    EXPECT_EQ(tamsel.substr(header, blanks), std::string(blanks, ' '));
    EXPECT_NE(tamsel[header + blanks], ' ');
    const std::vector<std::string> listed_lines = split_lines(listed.out);
    ASSERT_GT(listed_lines.size(), 4u) << listed.out << listed.err;
    const std::string& line = listed_lines[4];
    EXPECT_EQ(line.substr(0, blanks), std::string(blanks, ' '));
    EXPECT_NE(line[blanks], ' ');
  }
}

// A path that is not UTF-8 stops tamsel before any file call; the JSON line
// carries it as raw bytes only, and tamsel prints the same line.
TEST(ListerCommandLine, PathThatIsNotUtf8IsCarriedAsBytes) {
  if (!under_test().posix()) GTEST_SKIP() << "the arguments reach the program as UTF-16";
  testkit::tempdir dir;
  const std::string path = "BAD\xFF.EXE";
  testkit::write_file(dir / path, testkit::build(testkit::two_entries()));
  const testkit::result listed = list(dir.path(), {"--json", path});
  const std::vector<std::string> lines = split_lines(listed.out);
  ASSERT_EQ(lines.size(), 1u);
  const json j = json::parse(lines[0]);
  ASSERT_TRUE(j.contains("file") && j.contains("file_hex") && j.contains("stop") &&
              j.at("stop").is_object())
      << lines[0];
  EXPECT_TRUE(j.at("file").is_null());
  EXPECT_EQ(testkit::unhex(j.at("file_hex")), path);
  EXPECT_EQ(j.at("stop").at("text"), "catch 4invalid UTF-8 sequence");
  EXPECT_EQ(listed.status, 1);
  const testkit::result r = under_test().run(dir.path(), {path});
  EXPECT_EQ(r.out, "catch 4invalid UTF-8 sequence\r\n");
}

// --- One entry's bytes --------------------------------------------------------------

// --cat and --index against the files tamsel writes: each stored name gives
// the bytes of its last entry, also past where tamsel stops, and each
// number the bytes of the entry the listing numbers so; where tamsel wrote
// that entry last under its name, the very bytes of its file. Bytes of
// every value, CR LF and ^Z among them, come through unchanged.
TEST(ListerCat, EntryBytesAreThoseOfTheFileTamselWrites) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  binary += "\r\n\x1a\n\r";
  testkit::archiveimage cut(with({{"A", "abc"}, {"B", "defg"}}));
  cut.cut_tail(1);
  struct catrow {
    const char* what;
    testkit::archiveimage img;
    std::size_t written;  // the entries tamsel writes
  } cases[] = {
      {"the sample", testkit::archiveimage(testkit::sample()), 4},
      {"one name twice",
       testkit::archiveimage(
           with({{"BIN", binary}, {"SAME", "first"}, {"OTHER", "o"}, {"SAME", "second!"}})),
       4},
      {"entries past the stop",
       testkit::archiveimage(with({{"A", "abc"}, {"../UP", "up"}, {"LATE", binary}})), 1},
      // tamsel leaves "first" in A; the name gives the archive's last A.
      {"one name on either side of the stop",
       testkit::archiveimage(with({{"A", "first"}, {"../x", "up"}, {"A", "second"}})), 1},
      {"data cut short", cut, 1},
      {"an empty entry at the very end", testkit::archiveimage(with({{"A", "abc"}, {"E", ""}})), 2},
  };
  for (const catrow& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::tempdir in, work;
    testkit::write_file(in / "G.EXE", c.img.bytes());
    under_test().run(work.path(), {(in / "G.EXE").string()});
    // The last entry of entry i's name among the first `n`.
    auto last_of = [&](std::size_t i, std::size_t n) {
      std::size_t last = i;
      for (std::size_t k = i; k < n; ++k) {
        if (c.img.name(k) == c.img.name(i)) last = k;
      }
      return last;
    };
    // What asking for entry `k` by `args` gives.
    auto check = [&](std::size_t k, const std::vector<std::string>& args) {
      SCOPED_TRACE(testing::PrintToString(args));
      const testkit::result r = list(in.path(), args);
      const std::uint64_t offset = c.img.entry_offset(k);
      const std::uint64_t size = c.img.entry_size(k);
      // An empty entry whose data starts right at the end lies inside.
      if (offset > c.img.size() || size > c.img.size() - offset) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, own("tamsel-list: G.EXE: the data of entry " + std::to_string(k) + ", '" +
                             c.img.name(k) + "', lies outside the file\n"));
        return;
      }
      EXPECT_EQ(r.status, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out, c.img.bytes().substr(static_cast<std::size_t>(offset),
                                            static_cast<std::size_t>(size)));
      if (k < c.written && last_of(k, c.written) == k) {
        EXPECT_EQ(r.out, testkit::read_file(work / c.img.name(k)));
      }
      // Through a pipe, which has no size to look up, the same bytes.
      if (under_test().posix() && testkit::on_path("bash")) {
        std::vector<std::string> argv = {"bash", "-c", "cat G.EXE | \"$@\" /dev/stdin", "bash"};
        const std::vector<std::string> program = under_test().command_line(lister());
        argv.insert(argv.end(), program.begin(), program.end());
        argv.insert(argv.end(), args.begin(), args.end() - 1);  // the choice, not the file
        const testkit::result piped = testkit::run_process(argv, in.path());
        EXPECT_EQ(piped.status, 0) << piped.err;
        EXPECT_EQ(piped.out, r.out) << "through a pipe";
      }
    };
    for (std::size_t i = 0; i < c.img.count(); ++i) {
      if (last_of(i, c.img.count()) == i) check(i, {"--cat", c.img.name(i), "G.EXE"});
      check(i, {"--index", std::to_string(i), "G.EXE"});
    }
    const testkit::result none = list(in.path(), {"--cat", "NONE", "G.EXE"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, own("tamsel-list: G.EXE: no entry is named 'NONE'\n"));
    const testkit::result past =
        list(in.path(), {"--index", std::to_string(c.img.count()), "G.EXE"});
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.out, "");
    EXPECT_EQ(past.err,
              own("tamsel-list: G.EXE: no entry is numbered " + std::to_string(c.img.count()) +
                  ": the listing numbers them 0 to " + std::to_string(c.img.count() - 1) + "\n"));
  }
}

TEST(ListerCat, FilesThatHoldNoEntriesSayWhy) {
  testkit::tempdir dir;
  testkit::write_file(dir / "N.TXT", "plain text");
  testkit::write_file(dir / "E.EXE", "");
  testkit::write_file(dir / "NONE.EXE", testkit::build(with({})));
  // The second record's size field lies past the end: the listing, as
  // tamsel, shows entry 0 alone.
  testkit::archiveimage cut(with({{"A", ""}, {"B", ""}}));
  cut.cut(cut.record_offset(1) + 3);
  testkit::write_file(dir / "CUT.EXE", cut.bytes());
  struct catrow {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--cat", "A", "N.TXT"}, "tamsel-list: N.TXT : not kelbo's archive!\n"},
      {{"--index", "0", "N.TXT"}, "tamsel-list: N.TXT : not kelbo's archive!\n"},
      {{"--cat", "A", "E.EXE"}, "tamsel-list: E.EXE : not kelbo's archive!\n"},
      {{"--cat", "A", "MISSING.EXE"},
       "tamsel-list: MISSING.EXE: " + under_test().not_found() + "\n"},
      {{"--index", "0", "MISSING.EXE"},
       "tamsel-list: MISSING.EXE: " + under_test().not_found() + "\n"},
      {{"--cat", "A", "NONE.EXE"}, "tamsel-list: NONE.EXE: no entry is named 'A'\n"},
      {{"--index", "0", "NONE.EXE"},
       "tamsel-list: NONE.EXE: no entry is numbered 0: the listing shows none\n"},
      {{"--index", "1", "CUT.EXE"},
       "tamsel-list: CUT.EXE: no entry is numbered 1: the listing numbers them 0 to 0\n"},
  };
  for (const catrow& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const testkit::result r = list(dir.path(), c.args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, own(c.err));
  }
}

// --- Memory -----------------------------------------------------------------------

// `count` names of two bytes, no data, the first one absolute, so that
// tamsel stops at it at once while the listing decodes all of them.
std::string many_names(int count) {
  recipe a;
  a.entries.reserve(static_cast<std::size_t>(count));
  a.entries.push_back({"/A", ""});
  for (int i = 1; i < count; ++i) {
    a.entries.push_back(
        {std::string{static_cast<char>('A' + i % 26), static_cast<char>('A' + i / 26 % 26)}, ""});
  }
  return testkit::build(a);
}

// 8.6 MiB: a million names.
const std::string& million_names() {
  static const std::string bytes = many_names(1000000);
  return bytes;
}

bool limits_apply() {
  return under_test().posix() && under_test().emulator.empty() && !TAMSEL_SANITIZED;
}

const char* const kBigStop =
    "BIG.EXE: would stop at entry 0: catch Cannot open or create file '/A' (it is absolute: it "
    "would land outside the directory)";

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ListerMemory, PeakStaysWithinTwiceTamselsOwn) {
  if (!limits_apply()) GTEST_SKIP() << "needs the peak of the program itself";
  testkit::tempdir dir, work;
  testkit::write_file(dir / "BIG.EXE", million_names());
  const testkit::result tamsel = under_test().run(work.path(), {(dir / "BIG.EXE").string()});
  ASSERT_EQ(tamsel.status, 1);
  ASSERT_NE(tamsel.out.find("catch Cannot open or create file '/A'"), std::string::npos);
  const unsigned long long bound = 2 * tamsel.peak_memory + (8ull << 20);
  for (const bool as_json : {false, true}) {
    SCOPED_TRACE(as_json ? "--json" : "listing");
    std::vector<std::string> args = {"BIG.EXE"};
    if (as_json) args.insert(args.begin(), "--json");
    const testkit::result r = list(dir.path(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    if (as_json) {
      EXPECT_EQ(count_of(r.out, "{\"index\":"), 1000000u);
      EXPECT_NE(r.out.find("\"reason\":\"outside-directory\"},\"whole\":false}"),
                std::string::npos);
    } else {
      EXPECT_EQ(count_of(r.out, eol()), 1000000u + 5);
      EXPECT_NE(r.out.find(kBigStop), std::string::npos);
    }
    std::cout << "peak: tamsel " << (tamsel.peak_memory >> 10) << " KiB, tamsel-list"
              << (as_json ? " --json " : " ") << (r.peak_memory >> 10) << " KiB\n";
    EXPECT_LE(r.peak_memory, bound) << "tamsel's own peak: " << tamsel.peak_memory;
  }
}

// Just above the least address space tamsel-list loads in, memory that
// runs out can raise nothing (tamsel's start-up case): --version then
// ends with exit status 2 alone, never with a signal.
TEST(ListerMemory, StartUpUnderTheLeastSpaceEndsInStatusTwo) {
  if (!limits_apply()) GTEST_SKIP() << "needs an address-space limit on the program itself";
  testkit::tempdir dir;
  const bool started = testkit::sweep_start_up(
      [&](unsigned long long space) {
        testkit::conditions lim;
        lim.address_space = space;
        return list(dir.path(), {"--version"}, lim);
      },
      512u << 10,
      [&](unsigned long long space, const testkit::result& r) {
        SCOPED_TRACE("under " + std::to_string(space >> 10) + " KiB");
        EXPECT_EQ(r.signal, 0) << r.err;
        if (r.status == 0) {
          EXPECT_EQ(r.out.rfind("tamsel-list ", 0), 0u) << r.out;
        } else {
          EXPECT_EQ(r.status, 2);
          EXPECT_EQ(r.out, "");
          EXPECT_EQ(r.err, "");
        }
      });
  ASSERT_TRUE(started) << "tamsel-list does not start under 256 MiB";
}

// Under an address-space limit the listing of many names either comes whole
// with tamsel's verdict, or ends in the line that says memory ran out, with
// exit status 2; the process is never killed, never tells another verdict,
// and goes on with the next file. The answer changes where the archive's
// bytes no longer fit: the limits run at are the least in which the program
// starts, the edge (found by halving, to a page) on both sides, and well
// above it. --cat ends with status 2 where memory runs out too.
TEST(ListerMemory, OutOfMemoryEndsOneFileAndNeverChangesTheVerdict) {
  if (!limits_apply()) GTEST_SKIP() << "needs an address-space limit on the program itself";
  constexpr std::size_t kNames = 100000;
  testkit::tempdir dir;
  testkit::write_file(dir / "BIG.EXE", many_names(kNames));
  testkit::write_file(dir / "SMALL.EXE", testkit::build(testkit::two_entries()));
  // The least space in which the program starts at all.
  unsigned long long least = 4ull << 20;
  for (;; least += 1ull << 20) {
    ASSERT_LT(least, 256ull << 20) << "tamsel-list does not start under 256 MiB";
    testkit::conditions lim;
    lim.address_space = least;
    if (list(dir.path(), {"--help"}, lim).status == 0) break;
  }
  {
    testkit::conditions lim;
    lim.address_space = least;
    const testkit::result r = list(dir.path(), {"--cat", "ZZ", "BIG.EXE"}, lim);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, own("tamsel-list: BIG.EXE: out of memory\n"));
  }
  const std::string small = relined(testkit::listing_header("SMALL.EXE") +
                                    testkit::line("A", 0x36, 3) + testkit::line("BC", 0x39, 300)) +
                            own("SMALL.EXE: would write all 2 entries\n");
  for (const bool as_json : {false, true}) {
    // Runs both files under `space` and checks what must hold either way;
    // returns true when the listing of BIG.EXE came whole.
    auto whole_under = [&](unsigned long long space) {
      SCOPED_TRACE(std::string(as_json ? "--json" : "listing") + " under " +
                   std::to_string(space >> 10) + " KiB");
      testkit::conditions lim;
      lim.address_space = space;
      std::vector<std::string> args = {"BIG.EXE", "SMALL.EXE"};
      if (as_json) args.insert(args.begin(), "--json");
      const testkit::result r = list(dir.path(), args, lim);
      EXPECT_EQ(r.signal, 0);
      // The one whole verdict is the small file's.
      EXPECT_EQ(count_of(r.out, "would write all"), as_json ? 0u : 1u);
      if (r.status == 2) {
        EXPECT_EQ(r.err, own("tamsel-list: out of memory: no verdict for this file\n"));
        if (as_json) {
          EXPECT_NE(r.out.find(",\"error\":\"out of memory\"}" + eol()), std::string::npos);
          EXPECT_EQ(r.out.find("\"whole\""), r.out.rfind("\"whole\"")) << "one verdict only";
        } else {
          EXPECT_NE(r.out.find("BIG.EXE: out of memory: the prediction ends here" + eol()),
                    std::string::npos);
          EXPECT_EQ(r.out.find("BIG.EXE: would"), std::string::npos);
        }
      } else {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "");
        if (as_json) {
          EXPECT_EQ(count_of(r.out, "{\"index\":"), kNames + 2);
        } else {
          EXPECT_NE(r.out.find(kBigStop + eol()), std::string::npos);
          // Every line of both files: none of the names left out.
          EXPECT_EQ(count_of(r.out, eol()), kNames + 5 + 7);
        }
      }
      // The next file goes on, whole.
      if (as_json) {
        const std::vector<std::string> lines = split_lines(r.out);
        if (lines.size() != 2u) {
          ADD_FAILURE() << lines.size() << " lines: " << r.out.substr(0, 400);
        } else {
          const json last = json::parse(lines[1]);
          EXPECT_EQ(last.at("file"), "SMALL.EXE");
          EXPECT_EQ(last.at("whole"), true);
        }
      } else if (r.out.size() < small.size()) {
        ADD_FAILURE() << "the small file's listing is missing: " << r.out;
      } else {
        EXPECT_EQ(r.out.substr(r.out.size() - small.size()), small);
      }
      return r.status != 2;
    };
    SCOPED_TRACE(as_json ? "--json" : "listing");
    // Both ends of the range are reached.
    unsigned long long cut = least, whole = least + (104ull << 20);
    ASSERT_FALSE(whole_under(cut)) << "the names fit in the least space";
    ASSERT_TRUE(whole_under(whole)) << "the names do not fit in " << (whole >> 20) << " MiB";
    constexpr unsigned long long kPage = 4096;
    while (whole - cut > kPage) {
      const unsigned long long half = (cut + (whole - cut) / 2) / kPage * kPage;
      (whole_under(half) ? whole : cut) = half;
      if (testing::Test::HasFatalFailure()) return;
    }
    std::cout << "[   INFO   ] " << (as_json ? "--json" : "listing") << ": cut under "
              << (cut >> 10) << " KiB, whole under " << (whole >> 10) << " KiB\n";
    // More room than the edge keeps it whole.
    EXPECT_TRUE(whole_under(whole + (1ull << 20)));
  }
}

// --- Nothing is written ------------------------------------------------------------

// In a directory that cannot be written to, the listing is what it is
// elsewhere, and the directory and the archive stay as they were. Under
// root, who may write anywhere, the run drops to an unprivileged user.
TEST(ListerWritesNothing, ReadOnlyDirectoryIsLeftAlone) {
  if (!under_test().posix()) GTEST_SKIP() << "directory permissions are a POSIX facility here";
  testkit::tempdir base;
  fs::create_directory(base / "ro");
  testkit::write_file(base / "ro" / "G.EXE", testkit::build(testkit::sample()));
  testkit::write_file(base / "ro" / "CUT.EXE",
                      testkit::archiveimage(testkit::sample()).cut_tail(3).bytes());
  const std::vector<std::string> args = {"--json", "--sha256", "G.EXE", "CUT.EXE"};
  const testkit::result writable = list(base / "ro", args);
  fs::permissions(base.path(),
                  fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(base / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  const testkit::dirstate before = testkit::snapshot(base / "ro");
  const auto mtime = fs::last_write_time(base / "ro");
  testkit::result r;
  if (::geteuid() == 0) {
    if (!testkit::on_path("setpriv")) GTEST_SKIP() << "root without setpriv: nothing is read-only";
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     lister()};
    argv.insert(argv.end(), args.begin(), args.end());
    r = testkit::run_process(argv, base / "ro");
  } else {
    r = list(base / "ro", args);
  }
  EXPECT_EQ(r.out, writable.out);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);  // CUT.EXE would stop
  EXPECT_EQ(testkit::snapshot(base / "ro"), before);
  EXPECT_EQ(fs::last_write_time(base / "ro"), mtime);
  fs::permissions(base / "ro", fs::perms::owner_all);
}

}  // namespace
}  // namespace tamsel
