// The listing pass in-process: exact listing text, what is printed before
// each kind of failure, and a run over every prefix of a valid archive.
#include "cutter/cutter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/errors.h"
#include "testkit/archive_writer.h"
#include "testkit/tempdir.h"

namespace tamsel {
namespace {

const char kHeader[] =
    "\r\n[GAME.EXE]\r\nfile name     : offset  : size\r\n"
    "-------------------------------\r\n";

struct outcome {
  std::string out;
  std::string error;  // the message of the error raised, or empty
};

class Cutter : public testing::Test {
 protected:
  outcome run(const std::string& bytes, const std::string& path = "GAME.EXE") {
    testkit::inside here(dir_.path());
    const image img = image::copy_of(bytes.data(), bytes.size());
    stringsink out;
    outcome result;
    try {
      cutter(path, img, img.size(), out);
    } catch (const Exception& e) {
      result.error = "catch " + e.message();
    }
    result.out = out.text;
    return result;
  }

  bool exists(const std::string& name) const {
    return std::filesystem::exists(dir_ / name);
  }

  testkit::tempdir dir_;
};

TEST_F(Cutter, ListsEntriesInColumns) {
  testkit::archive a;
  a.entries = {{"A", "abc"}, {"BC", std::string(300, 'q')}};
  const outcome o = run(testkit::build(a));
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "            A : 0x00036 :     3\r\n"
                       "           BC : 0x00039 :   300\r\n");
}

TEST_F(Cutter, NoticeForAFileOfAnotherKind) {
  for (const char* bytes : {"ZM", "MX....", "hello"}) {
    SCOPED_TRACE(bytes);
    const outcome o = run(bytes, "notes.txt");
    EXPECT_EQ(o.out, "notes.txt : not kelbo's archive!\r\n");
    EXPECT_EQ(o.error, "");
  }
}

TEST_F(Cutter, EmptyNameListPrintsTheHeaderOnly) {
  const outcome o = run(testkit::build(testkit::archive{}));
  EXPECT_EQ(o.out, kHeader);
  EXPECT_EQ(o.error, "");
}

TEST_F(Cutter, LongNamesAndWideOffsets) {
  testkit::archive a;
  a.entries = {{"THIRTEEN.CHRS", "x"}, {"FOURTEEN.CHARS", "y"}};
  std::string bytes = testkit::build(a);
  const outcome o = run(bytes);
  EXPECT_EQ(o.out, std::string(kHeader) +
                       "THIRTEEN.CHRS : 0x0004e :     1\r\n"
                       "FOURTEEN.CHARS : 0x0004f :     1\r\n");

  testkit::archive wide;
  for (int i = 0; i < 18; ++i) wide.entries.push_back({"E" + std::to_string(i), std::string(65535, 'w')});
  const outcome w = run(testkit::build(wide));
  EXPECT_EQ(w.error, "");
  const std::string last = "          E17 : 0x";
  const auto at = w.out.rfind(last);
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t offset = testkit::data_start(wide) + 17ull * 65535;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%06llx", static_cast<unsigned long long>(offset));
  EXPECT_EQ(w.out.substr(at + last.size(), 6), hex);
  EXPECT_GT(offset, 0xFFFFFull) << "the case needs a six-digit offset";
}

TEST_F(Cutter, BadNameLeavesAPartialLineAndNoFile) {
  testkit::archive a;
  a.entries = {{"OK.TXT", "ok"}, {"BAD\xC0\xAF.TXT", "bad"}, {"LATER", "z"}};
  const outcome o = run(testkit::build(a));
  EXPECT_EQ(o.error, "catch 4invalid UTF-8 sequence");
  // Four blanks pad the 9-byte name, then the characters before the bad one.
  EXPECT_EQ(o.out, std::string(kHeader) + "       OK.TXT : 0x0004e :     2\r\n    BAD");
  EXPECT_TRUE(exists("OK.TXT"));
  EXPECT_FALSE(exists("LATER"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(Cutter, CutInsideTheRecordTable) {
  testkit::archive a;
  a.entries = {{"A", "abc"}, {"BC", "de"}};
  const std::string bytes = testkit::build(a);
  const std::size_t records = 0x2A;
  {
    SCOPED_TRACE("record 0's size field is whole");
    const outcome o = run(bytes.substr(0, records + 4));
    EXPECT_EQ(o.out, std::string(kHeader) + "            A : 0x00036 :     3\r\n");
    EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(73)");
    EXPECT_FALSE(exists("A")) << "a corrupt entry creates no file";
  }
  {
    SCOPED_TRACE("record 0's size field is cut");
    const outcome o = run(bytes.substr(0, records + 3));
    EXPECT_EQ(o.out, kHeader);
    EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(68)");
  }
}

TEST_F(Cutter, EveryPrefixOfAnArchiveEndsCleanly) {
  testkit::archive a;
  a.entries = {{"A", "abc"}, {"BC", std::string(40, 'q')}, {"EMPTY", ""}};
  const std::string bytes = testkit::build(a);
  const outcome whole = run(bytes);
  ASSERT_EQ(whole.error, "");
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    const outcome o = run(bytes.substr(0, n));
    if (n < 2) {
      EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(40)");
    } else if (n < 6) {
      EXPECT_EQ(o.error, "catch ArrayBoundsError tamsel(47)");
    }
    // Whatever the cut, the output is a prefix of the whole listing, and the
    // run ends in a listing or one bounds error.
    EXPECT_EQ(whole.out.compare(0, o.out.size(), o.out), 0);
    if (!o.error.empty()) {
      EXPECT_EQ(o.error.rfind("catch ArrayBoundsError tamsel(", 0), 0u) << o.error;
    }
  }
}

}  // namespace
}  // namespace tamsel
