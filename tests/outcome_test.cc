// The outside judge must pass what the tool really does, however odd the
// names, and must catch every kind of fault in output or files: each case
// takes a real run of the tool's handling of one path and breaks one thing
// in what it left.
#include "testkit/outcome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "common/sink.h"
#include "driver/driver.h"
#include "testkit/archive_writer.h"
#include "testkit/memorydisk.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

using testkit::dirstate;
using testkit::recipe;

// Holds all that the judge gets to see of one run. handle() fills it from a real run in a
// temporary directory, judged() passes it on, and the fault cases spoil a copy in between. The two
// directory states map a file's name to its content; a directory appears as a name ending in '/',
// such as "D/".
struct run {
  std::string bytes;
  std::string out;
  dirstate before;
  dirstate after;
};

// Runs the tool in this process over `bytes`, in a fresh directory that first receives the files
// of `before`. The tool's return value is dropped, as the judge works from output and files alone.
run handle(const std::string& bytes, const dirstate& before = {}) {
  testkit::tempdir dir;
  for (const auto& [name, content] : before) testkit::write_file(dir / name, content);
  // The initializers follow the field order of run: bytes, out, before, after. The last two
  // results are filled in below.
  run r{bytes, "", before, {}};
  {
    testkit::inside here(dir.path());
    testkit::memorydisk disk;
    // The archive is served from memory and never written to the directory, so it doesn't turn up
    // in `after` as a file that no listing line accounts for.
    disk.add("GAME.EXE", bytes);
    stringsink out;
    static_cast<void>(tamsel::main({"tamsel", "GAME.EXE"}, disk, out));
    r.out = out.text;
  }
  // Must come before the return, which ends the temporary directory's life.
  r.after = testkit::snapshot(dir.path());
  return r;
}

// The name has to match the one handle() gives the tool.
testkit::verdict judged(const run& r) {
  return testkit::judge(r.out, "GAME.EXE", r.bytes, r.before, r.after);
}

recipe with(std::vector<testkit::entry> entries) {
  recipe a;
  a.entries = std::move(entries);
  return a;
}

// Returns true when this system lets a file be named `name`: Windows takes
// neither line breaks nor ':' in a name, POSIX takes both.
bool system_takes(const std::string& name) {
  // A directory of its own for each probe, so that only this write can make the name exist.
  testkit::tempdir dir;
  testkit::write_file(dir / name, "x");
  return std::filesystem::exists(dir / name);
}

// The outcome of a run over entries of these names: a listing where the
// system takes them all, otherwise a refusal.
std::string listing_if_taken(std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    // One name the system won't take is enough, because the refusal then decides the outcome of
    // the whole run.
    if (!system_takes(name)) return "catch Cannot open or create file";
  }
  return "listing";
}

TEST(Judge, PassesWhatTheToolReallyDoes) {
  // Shared by the rows that cut it: one keeps 0x2A + 3 = 45 bytes, another drops just the last
  // byte.
  const std::string two = testkit::build(with({{"A", "abc"}, {"BC", "de"}}));
  recipe folder = with({{"DATA\\IN", "x"}});
  struct row {
    const char* what;
    std::string bytes;
    dirstate before;
    // The exact outcome text the judge must report, not just whether it accepts the run.
    std::string outcome;
  } rows[] = {
      {"two entries", two, {}, "listing"},
      {"not an archive", "hello", {}, "notice"},
      {"empty file", "", {}, "catch ArrayBoundsError tamsel(40)"},
      {"cut in the record table", two.substr(0, 0x2A + 3), {}, "catch ArrayBoundsError tamsel(68)"},
      {"cut in the data",
       two.substr(0, two.size() - 1),
       {{"BC", "keep"}},
       "catch ArrayBoundsError tamsel(73)"},
      {"refused name",
       testkit::build(with({{"OK", "1"}, {"../UP", "2"}})),
       {},
       "catch Cannot open or create file"},
      {"bad name",
       testkit::build(with({{"OK", "1"}, {"B\xC0\xAF", "2"}})),
       {},
       "catch 4invalid UTF-8 sequence"},
      {"names with line breaks",
       testkit::build(with({{"L\nB", "1"}, {"CR\r\n", "2"}})),
       {},
       listing_if_taken({"L\nB", "CR\r\n"})},
      {"leading blanks stand for padding or name",
       testkit::build(with({{"  PAD", "1"}, {"PAD", "22"}, {" PAD", "333"}})),
       {},
       "listing"},
      {"same name twice", testkit::build(with({{"S", "first"}, {"S", "second"}})), {}, "listing"},
      {"a name that holds the separator",
       testkit::build(with({{"N : 0xZZ", "1"}, {"M : 0x00001 :     1\r\n", "22"}})),
       {},
       listing_if_taken({"N : 0xZZ", "M : 0x00001 :     1\r\n"})},
      {"one file by two spellings",
       testkit::build(with({{"./S", "first"}, {"S", "2nd"}})),
       {},
       "listing"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const testkit::verdict v = judged(handle(r.bytes, r.before));
    EXPECT_EQ(v.problem, "");
    // Checked besides the empty problem, so a judge that accepts a run but takes it for another
    // kind of ending still fails.
    EXPECT_EQ(v.outcome, r.outcome);
  }
}

TEST(Judge, CatchesEveryKindOfFault) {
  // The rows below lean on these entries. "A" comes twice, so the file must end as "later" and
  // putting back "abc" is a fault; the 40 bytes of "BC" give the ":    40" that one row turns into
  // 41. Changing names or sizes can move the offset 0x00041 too, and replace() throws when find()
  // comes back empty-handed.
  const run good =
      handle(testkit::build(with({{"A", "abc"}, {"BC", std::string(40, 'q')}, {"A", "later"}})));
  // An unbroken run that already had a problem would let every row built on it pass without its
  // fault being noticed.
  ASSERT_EQ(judged(good).problem, "");
  // The archive is cut to 0x2D = 45 bytes while K already holds "mine", which gives the last two
  // rows an existing file to empty or delete.
  const run cut =
      handle(testkit::build(with({{"K", "0123456789"}})).substr(0, 0x2D), {{"K", "mine"}});
  ASSERT_EQ(judged(cut).problem, "");

  struct row {
    const char* what;
    const run& from;
    std::function<void(run&)> breaks;
  } rows[] = {
      {"a byte of a file", good, [](run& r) { r.after["BC"][7] = 'x'; }},
      {"the earlier of two same-named entries wins", good, [](run& r) { r.after["A"] = "abc"; }},
      {"a file is missing", good, [](run& r) { r.after.erase("BC"); }},
      {"a file no line names", good, [](run& r) { r.after["EXTRA"] = ""; }},
      {"a directory appears", good, [](run& r) { r.after["D/"] = ""; }},
      {"output stops mid-line", good, [](run& r) { r.out.resize(r.out.size() - 3); }},
      {"two catch lines", good,
       [](run& r) { r.out += "catch unable to write to stream\r\ncatch \r\n"; }},
      {"an offset that does not follow", good,
       [](run& r) { r.out.replace(r.out.find("0x00041"), 7, "0x00042"); }},
      {"a size that does not match the file", good,
       [](run& r) { r.out.replace(r.out.find(":    40"), 7, ":    41"); }},
      {"no listing and no catch", good, [](run& r) { r.out = ""; }},
      {"a catch line of no known kind", good, [](run& r) { r.out += "catch oops\r\n"; }},
      {"a bounds error for bytes that are there", good,
       [](run& r) { r.out += "catch ArrayBoundsError tamsel(73)\r\n"; }},
      {"an existing file truncated by a corrupt entry", cut, [](run& r) { r.after["K"] = ""; }},
      {"an existing file deleted", cut, [](run& r) { r.after.erase("K"); }},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // A copy for each row, so faults don't pile up and `good` and `cut` stay as the tool left
    // them.
    run broken = r.from;
    r.breaks(broken);
    // Any problem text will do; its wording isn't pinned here.
    EXPECT_NE(judged(broken).problem, "");
  }
}

TEST(Judge, ReportsNamesThatWouldReachOutside) {
  const testkit::verdict v = judged(handle(testkit::build(with({{"../UP", "u"}}))));
  EXPECT_EQ(v.problem, "");
  // Refusing such a name is no fault, so the problem stays empty and the name is reported
  // separately, spelled as in the archive.
  EXPECT_EQ(v.outside, std::vector<std::string>{"../UP"});
}

}  // namespace
}  // namespace tamsel
