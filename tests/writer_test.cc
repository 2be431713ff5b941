// The printf-style writer: conversions, byte-counted widths, CR LF, partial
// output on a bad character, and the buffering behind standard output.
#include "common/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/errors.h"

namespace tamsel {
namespace {

std::string format(std::string_view fmt, std::initializer_list<arg> args) {
  stringsink out;
  print(out, fmt, args);
  return out.text;
}

TEST(Writer, ConversionsWidthsAndPadding) {
  struct row {
    const char* fmt;
    std::string expected;
    std::string got;
  };
  const row rows[] = {
      {"%13s", "            A", format("%13s", {"A"})},
      {"%13s exact", "ABCDEFGHIJKLM", format("%13s", {"ABCDEFGHIJKLM"})},
      {"%13s longer", "ABCDEFGHIJKLMNOP", format("%13s", {"ABCDEFGHIJKLMNOP"})},
      // Width counts bytes: "éAB" is four bytes, so nine blanks pad it.
      {"%13s bytes", std::string(9, ' ') + "\xC3\xA9" "AB",
       format("%13s", {"\xC3\xA9" "AB"})},
      {"%-5s", "ab   |", format("%-5s|", {"ab"})},
      {"%.*s", "Out", format("%.*s", {3, "Out of memory"})},
      {"%05x", "0x00036", format("0x%05x", {std::uint64_t{0x36}})},
      {"%05x six digits", "0x123456", format("0x%05x", {std::uint64_t{0x123456}})},
      {"%05x 64-bit", "0x10000000000", format("0x%05x", {std::uint64_t{1} << 40})},
      {"%X", "FF", format("%X", {255})},
      {"%5d", "    3", format("%5d", {std::uint16_t{3}})},
      {"%5d max", "65535", format("%5d", {std::uint16_t{65535}})},
      {"%5d negative", "  -42", format("%5d", {-42})},
      {"%05d negative", "-0042", format("%05d", {-42})},
      {"%u", "40", format("%u", {40u})},
      {"%c and %%", "x%", format("%c%%", {'x'})},
      {"site message", "ArrayBoundsError tamsel(40)",
       format("ArrayBoundsError %.*s(%u)", {6, "tamsel", 40u})},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.fmt);
    EXPECT_EQ(r.got, r.expected);
  }
}

TEST(Writer, EveryNewlineGoesOutAsCrLf) {
  stringsink out;
  println(out, "\n[%s]\nrule", {"GAME.EXE"});
  EXPECT_EQ(out.text, "\r\n[GAME.EXE]\r\nrule\r\n");
  stringsink arg_newline;
  print(arg_newline, "%s", {"a\nb"});
  EXPECT_EQ(arg_newline.text, "a\r\nb");
}

TEST(Writer, BadCharacterLeavesPaddingAndTextBeforeIt) {
  stringsink out;
  EXPECT_THROW(println(out, "%13s : 0x%05x : %5d", {"AB\xFF" "CD", 1u, 2}),
               UtfException);
  // 13 - 5 bytes of padding, then the two good characters; no newline.
  EXPECT_EQ(out.text, "        AB");

  stringsink cut;
  EXPECT_THROW(print(cut, "%s", {"ok\xE2\x82"}), UtfException);
  EXPECT_EQ(cut.text, "ok");
}

// Captures what a blocksink hands to its back end, one string per write.
std::vector<std::string>* g_writes = nullptr;
void record(const char* data, std::size_t n) { g_writes->emplace_back(data, n); }

TEST(Writer, BlockModeWritesFullBlocksOnly) {
  std::vector<std::string> writes;
  g_writes = &writes;
  {
    blocksink out(record, false);
    for (int i = 0; i < 1000; ++i) println(out, "%13s : 0x%05x : %5d", {"NAME", i, 7});
    ASSERT_FALSE(writes.empty());
    for (const std::string& w : writes) EXPECT_EQ(w.size(), blocksink::kBlock);
  }
  std::size_t total = 0;
  for (const std::string& w : writes) total += w.size();
  EXPECT_EQ(total, 1000u * 33u) << "everything is written when the sink goes";
  g_writes = nullptr;
}

TEST(Writer, LineModeFlushesAtEachNewline) {
  std::vector<std::string> writes;
  g_writes = &writes;
  {
    blocksink out(record, true);
    print(out, "usage: ", {});
    EXPECT_TRUE(writes.empty()) << "nothing goes out before the newline";
    println(out, "%s [filename]", {"/bin/tamsel"});
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "usage: /bin/tamsel [filename]\r\n");
    print(out, "partial", {});
  }
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "partial");
  g_writes = nullptr;
}

}  // namespace
}  // namespace tamsel
