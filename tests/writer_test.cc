// The writer: the formats it takes, byte-counted widths, CR LF, partial
// output on a bad character, control characters on a terminal, and the
// buffering behind standard output.
#include "common/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "common/errors.h"
#include "common/sink.h"

namespace tamsel {
namespace {

// What a print left in a sink, and whether it raised UtfException.
struct outcome {
  // Filled by aggregate initialization, so an expected value written as {"a?b"} leaves raised at
  // false and {"a?", true} sets both. Swapping the two fields would break those rows.
  std::string text;
  bool raised = false;
};

// type_identity_t keeps the format out of template deduction, so A comes from the arguments alone
// and the format is then checked against exactly those types. A string literal is deduced as an
// array such as char[8], not as const char*.
template <typename... A>
outcome printed_on(bool terminal, format<std::type_identity_t<A>...> fmt, const A&... args) {
  stringsink out(terminal);
  outcome o;
  try {
    // Only UtfException becomes a result. Anything else thrown here leaves the helper and fails
    // the test that called it.
    print(out, fmt, args...);
  } catch (const UtfException&) {
    o.raised = true;
  }
  // Copied after the handler, so what reached the sink before the exception is kept and can be
  // compared with the expected partial output.
  o.text = out.text;
  return o;
}

// Unlike printed_on, this catches nothing and uses a default sink, which is not a terminal. An
// exception would leave the table's initializer and end the test before a row is compared, so it
// suits only arguments that are valid UTF-8.
template <typename... A>
std::string printed(format<std::type_identity_t<A>...> fmt, const A&... args) {
  stringsink out;
  print(out, fmt, args...);
  return out.text;
}

TEST(Writer, ConversionsWidthsAndPadding) {
  struct row {
    const char* fmt;
    std::string expected;
    std::string got;
  };
  // The first column is just a label for failures; the format under test is the one inside the
  // printed call. Widths are minimums: 1 << 40 needs eleven hex digits and gets them under %05x.
  // The precision of %.*s is a maximum: 0 prints nothing, 40 stops at the end of "ab", and a
  // negative one counts as absent, as in C's printf.
  const row rows[] = {
      {"%s", "GAME.EXE", printed("%s", "GAME.EXE")},
      {"%s empty", "[]", printed("[%s]", "")},
      {"%13s", "            A", printed("%13s", "A")},
      {"%13s exact", "ABCDEFGHIJKLM", printed("%13s", "ABCDEFGHIJKLM")},
      {"%13s longer", "ABCDEFGHIJKLMNOP", printed("%13s", "ABCDEFGHIJKLMNOP")},
      // Width counts bytes: "éAB" is four bytes, so nine blanks pad it.
      {"%13s bytes",
       std::string(9, ' ') + "\xC3\xA9"
                             "AB",
       printed("%13s",
               "\xC3\xA9"
               "AB")},
      {"%13s std::string", "         name", printed("%13s", std::string("name"))},
      {"%.*s", "Out", printed("%.*s", 3, "Out of memory")},
      {"%.*s whole", "Out of memory", printed("%.*s", 13, "Out of memory")},
      {"%.*s longer than the text", "ab", printed("%.*s", 40, "ab")},
      {"%.*s zero", "[]", printed("[%.*s]", 0, "text")},
      {"%.*s negative is none", "text", printed("%.*s", -1, "text")},
      {"%05x", "0x00036", printed("0x%05x", std::uint64_t{0x36})},
      {"%05x zero", "0x00000", printed("0x%05x", std::uint64_t{0})},
      {"%05x six digits", "0x123456", printed("0x%05x", std::uint64_t{0x123456})},
      {"%05x 64-bit", "0x10000000000", printed("0x%05x", std::uint64_t{1} << 40)},
      {"%05x largest", "0xffffffffffffffff", printed("0x%05x", ~std::uint64_t{0})},
      {"%01x", "ab", printed("%01x", 0xABu)},
      {"%5d", "    3", printed("%5d", std::uint16_t{3})},
      {"%5d zero", "    0", printed("%5d", std::uint16_t{0})},
      {"%5d max", "65535", printed("%5d", std::uint16_t{65535})},
      {"%5d wider", "1234567", printed("%5d", 1234567u)},
      {"%1d largest", "18446744073709551615", printed("%1d", UINT64_MAX)},
  };
  for (const row& r : rows) {
    // The rows share one EXPECT line, so without the label a failure would not tell which row it
    // came from.
    SCOPED_TRACE(r.fmt);
    EXPECT_EQ(r.got, r.expected);
  }
}

TEST(Writer, TheToolsOwnLines) {
  struct row {
    const char* what;
    std::string expected;
    std::string got;
  };
  const row rows[] = {
      {"not an archive", "GAME.EXE : not kelbo's archive!\r\n",
       [] {
         // Each row fills a sink of its own inside a lambda called on the spot, so no row sees
         // another's output.
         stringsink out;
         println(out, "%s : not kelbo's archive!", std::string("GAME.EXE"));
         return out.text;
       }()},
      {"listing head",
       "\r\n[GAME.EXE]\r\nfile name     : offset  : size\r\n"
       "-------------------------------\r\n",
       [] {
         stringsink out;
         // The format holds three newlines and println adds the fourth after the dashes, hence
         // four CR LF pairs in the expected text.
         println(out,
                 "\n[%s]\nfile name     : offset  : size\n"
                 "-------------------------------",
                 std::string("GAME.EXE"));
         return out.text;
       }()},
      {"listing line", "    TITLE.PIC : 0x01a2b :   512\r\n",
       [] {
         stringsink out;
         // "TITLE.PIC" is 9 bytes and gets 4 blanks, 0x1A2B gets one leading zero, and 512 gets 2
         // blanks, which follow the blank that the format itself has after the colon.
         println(out, "%13s : 0x%05x : %5d", std::string_view("TITLE.PIC"), std::uint64_t{0x1A2B},
                 std::uint16_t{512});
         return out.text;
       }()},
      {"catch", "catch Out of memory\r\n",
       [] {
         stringsink out;
         println(out, "catch %s", std::string("Out of memory"));
         return out.text;
       }()},
      {"usage", "usage: /bin/tamsel [filename]\r\n",
       [] {
         stringsink out;
         println(out, "usage: %s [filename]", std::string("/bin/tamsel"));
         return out.text;
       }()},
      {"error", "Error: Out of memory\r\n",
       [] {
         const std::string_view text = "Out of memory";
         stringsink out;
         // The cast is required: the precision must be an int, and a std::size_t there is refused
         // when the format is checked. The newline is in the format because print, unlike println,
         // adds none.
         print(out, "Error: %.*s\n", static_cast<int>(text.size()), text);
         return out.text;
       }()},
      {"standard output lost", "Error: standard output: No space left on device\r\n",
       [] {
         stringsink out;
         print(out, "Error: standard output: %s\n", std::string("No space left on device"));
         return out.text;
       }()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got, r.expected);
  }
}

// The check that every format goes through when it is compiled: a call with
// a format it refuses does not build. Here it runs as a plain function too.
static_assert(
    detail::accepts<std::string_view, std::uint64_t, std::uint16_t>("%13s : 0x%05x : %5d"));
// One %.*s takes two arguments, the int length first and the text second.
static_assert(detail::accepts<int, std::string_view>("Error: %.*s\n"));
static_assert(!detail::accepts<char>("%c"));
static_assert(!detail::accepts<int>("%x"));
static_assert(!detail::accepts<>("%s"));

TEST(Writer, FormatsAreCheckedAgainstTheirArguments) {
  struct row {
    const char* fmt;
    const char* note;
    // Points to an instance of detail::accepts, so the argument types of a row live in its
    // template arguments, and the format is passed at run time. That lets one table hold formats
    // that could not be compiled in a real print call.
    bool (*check)(std::string_view);
    bool expected;
  };
  using detail::accepts;
  using u64 = std::uint64_t;
  // Numbers need a spelled-out width: %x and %d are refused even for a 64-bit unsigned value,
  // which is why the table of conversions above uses %01x and %1d where no padding is wanted. Hex
  // also needs the leading zero, so %5x is refused while %05x passes. An argument left over is
  // refused just like a missing one.
  const row rows[] = {
      // What the tool prints.
      {"%s : not kelbo's archive!", "", accepts<std::string>, true},
      {"\n[%s]\nfile name     : offset  : size\n-------------------------------", "",
       accepts<std::string>, true},
      {"%13s : 0x%05x : %5d", "", accepts<std::string_view, u64, std::uint16_t>, true},
      {"catch %s", "", accepts<std::string>, true},
      {"usage: %s [filename]", "", accepts<std::string>, true},
      {"Error: %.*s\n", "", accepts<int, std::string_view>, true},
      {"Error: standard output: %s\n", "", accepts<const char*>, true},
      {"no conversion", "", accepts<>, true},
      {"%s", "a literal", accepts<char[8]>, true},
      {"%5d", "unsigned", accepts<unsigned>, true},
      {"%013x", "", accepts<u64>, true},
      // Fields the tool never prints.
      {"100%%", "", accepts<>, false},
      {"%x", "no width", accepts<u64>, false},
      {"%5x", "padded with blanks", accepts<unsigned>, false},
      {"%d", "no width", accepts<u64>, false},
      {"%5d", "signed", accepts<int>, false},
      {"%5d", "long long", accepts<long long>, false},
      // Conversions the writer does not have.
      {"%c", "", accepts<int>, false},
      {"%c", "no argument", accepts<>, false},
      {"%q", "no argument", accepts<>, false},
      {"%5", "at the end", accepts<int>, false},
      {"%05", "at the end", accepts<u64>, false},
      {"%i", "", accepts<int>, false},
      {"%u", "", accepts<unsigned>, false},
      {"%X", "", accepts<u64>, false},
      {"%ld", "", accepts<long>, false},
      {"%zu", "", accepts<std::size_t>, false},
      {"%-5s", "", accepts<std::string>, false},
      {"%05d", "", accepts<int>, false},
      {"%05s", "", accepts<std::string>, false},
      {"%*s", "", accepts<int, std::string>, false},
      {"%.3s", "", accepts<std::string>, false},
      {"%5.*s", "", accepts<int, std::string>, false},
      {"%0x", "", accepts<u64>, false},
      {"%00x", "", accepts<u64>, false},
      {"%1234s", "", accepts<std::string>, false},
      {"ends in %", "", accepts<>, false},
      {"%", "", accepts<>, false},
      // Arguments of the wrong kind.
      {"%s", "number", accepts<int>, false},
      {"%x", "signed", accepts<int>, false},
      {"%x", "text", accepts<std::string>, false},
      {"%d", "text", accepts<const char*>, false},
      {"%d", "bool", accepts<bool>, false},
      {"%d", "char", accepts<char>, false},
      {"%d", "double", accepts<double>, false},
      {"%.*s", "size_t length", accepts<std::size_t, std::string>, false},
      {"%.*s", "no text", accepts<int, int>, false},
      {"%.*s", "text first", accepts<std::string, int>, false},
      // Arguments of the wrong number.
      {"%s", "missing", accepts<>, false},
      {"%s %s", "one short", accepts<std::string>, false},
      {"%.*s", "one short", accepts<int>, false},
      {"%s", "extra", accepts<std::string, std::string>, false},
      {"no conversion", "one argument given", accepts<int>, false},
      {"%%", "takes none", accepts<int>, false},
  };
  for (const row& r : rows) {
    // The note goes into the label because several rows share a format: "%s" appears with a
    // literal, a number, no argument and one too many.
    SCOPED_TRACE(std::string("\"") + r.fmt + "\" " + r.note);
    EXPECT_EQ(r.check(r.fmt), r.expected);
  }
}

TEST(Writer, EveryNewlineGoesOutAsCrLf) {
  stringsink out;
  // Covers a newline at the very start, one after an argument, and the one println appends.
  println(out, "\n[%s]\nrule", "GAME.EXE");
  EXPECT_EQ(out.text, "\r\n[GAME.EXE]\r\nrule\r\n");
  stringsink arg_newline;
  // In a sink that is not a terminal, a newline inside an argument is expanded in the same way as
  // one in the format.
  print(arg_newline, "%s", "a\nb");
  EXPECT_EQ(arg_newline.text, "a\r\nb");
}

TEST(Writer, BadCharacterLeavesPaddingAndTextBeforeIt) {
  // The padding is worked out from the whole argument, including the bytes after the bad one that
  // are never written. The exception also drops the rest of the format, so no " : 0x" follows. The
  // literal is split after \xFF because a hex escape would otherwise take in the C and D as
  // further digits.
  stringsink out;
  EXPECT_THROW(println(out, "%13s : 0x%05x : %5d",
                       "AB\xFF"
                       "CD",
                       1u, 2u),
               UtfException);
  // 13 - 5 bytes of padding, then the two good characters; no newline.
  EXPECT_EQ(out.text, "        AB");

  // E2 opens a three-byte character, but the text ends after two bytes. Neither of them may be
  // written, so the output stops at the last whole character.
  stringsink cut;
  EXPECT_THROW(print(cut, "%s", "ok\xE2\x82"), UtfException);
  EXPECT_EQ(cut.text, "ok");
}

// One argument printed with "%s" on a terminal and into a file.
TEST(Writer, ControlCharactersInArgumentsOnATerminalOnly) {
  struct row {
    const char* what;
    // A std::string, so that the same bytes go through the terminal sink, the file sink and the
    // default sink in the loop below.
    std::string arg;
    outcome terminal;
    outcome file;
  };
  const row rows[] = {
      {"plain ASCII", "GAME.EXE", {"GAME.EXE"}, {"GAME.EXE"}},
      {"space and tilde", " ~", {" ~"}, {" ~"}},
      {"ESC sequence", "\x1B[31mred\x1B[0m", {"?[31mred?[0m"}, {"\x1B[31mred\x1B[0m"}},
      {"title sequence", "\x1B]0;x\x07", {"?]0;x?"}, {"\x1B]0;x\x07"}},
      {"CR", "a\rb", {"a?b"}, {"a\rb"}},
      {"LF", "a\nb", {"a?b"}, {"a\r\nb"}},
      {"CR LF", "a\r\n", {"a??"}, {"a\r\r\n"}},
      {"TAB and BS", "\t\b", {"??"}, {"\t\b"}},
      {"first and last C0", "\x01\x1F", {"??"}, {"\x01\x1F"}},
      {"DEL",
       "a\x7F"
       "b",
       {"a?b"},
       {"a\x7F"
        "b"}},
      {"C1 first and last", "\xC2\x80x\xC2\x9F", {"??x??"}, {"\xC2\x80x\xC2\x9F"}},
      {"C1 CSI",
       "\xC2\x9B"
       "31m",
       {"??31m"},
       {"\xC2\x9B"
        "31m"}},
      {"C1 NEL",
       "a\xC2\x85"
       "b",
       {"a??b"},
       {"a\xC2\x85"
        "b"}},
      {"no-break space kept", "\xC2\xA0", {"\xC2\xA0"}, {"\xC2\xA0"}},
      {"e acute kept", "caf\xC3\xA9", {"caf\xC3\xA9"}, {"caf\xC3\xA9"}},
      {"euro kept",
       "\xE2\x82\xAC"
       "5",
       {"\xE2\x82\xAC"
        "5"},
       {"\xE2\x82\xAC"
        "5"}},
      {"four bytes kept", "\xF0\x9F\x98\x80", {"\xF0\x9F\x98\x80"}, {"\xF0\x9F\x98\x80"}},
      // The check runs on the bytes as given, before anything is replaced.
      {"bad byte after ESC",
       "a\x1B\xFF"
       "b",
       {"a?", true},
       {"a\x1B", true}},
      {"overlong after LF", "a\n\xC0\xAF", {"a?", true}, {"a\r\n", true}},
      {"C2 before ESC", "x\xC2\x1B", {"x", true}, {"x", true}},
      {"C2 at the end", "x\xC2", {"x", true}, {"x", true}},
      {"encoded surrogate after DEL", "\x7F\xED\xA0\x80", {"?", true}, {"\x7F", true}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const outcome on_terminal = printed_on(true, "%s", r.arg);
    EXPECT_EQ(on_terminal.text, r.terminal.text) << "terminal";
    EXPECT_EQ(on_terminal.raised, r.terminal.raised) << "terminal";
    const outcome in_file = printed_on(false, "%s", r.arg);
    EXPECT_EQ(in_file.text, r.file.text) << "file";
    EXPECT_EQ(in_file.raised, r.file.raised) << "file";
    // Redirected output is what a sink that never heard of terminals writes.
    stringsink plain;
    // The exception is dropped on purpose: whether it is raised was compared above, and here only
    // the text written up to that point matters.
    try {
      print(plain, "%s", r.arg);
    } catch (const UtfException&) {
    }
    EXPECT_EQ(plain.text, in_file.text) << "default sink";
  }
}

TEST(Writer, ReplacedControlsKeepTheirWidth) {
  struct row {
    const char* what;
    outcome got;
    outcome expected;
  };
  const std::string pad8(8, ' ');
  // Padding is written before the argument's bytes are checked, so the bad-byte rows still expect
  // it. In the last row the precision of 4 counts bytes as given: a, b, ESC and c are kept, and
  // ESC then prints as a mark.
  const row rows[] = {
      {"ESC, terminal",
       printed_on(true, "%13s",
                  "a\x1B"
                  "bcd"),
       {pad8 + "a?bcd"}},
      {"ESC, file",
       printed_on(false, "%13s",
                  "a\x1B"
                  "bcd"),
       {pad8 + "a\x1B"
               "bcd"}},
      {"LF, terminal", printed_on(true, "%13s", "ab\ncd"), {pad8 + "ab?cd"}},
      // Width counts the argument's bytes, not the CR added to its newline.
      {"LF, file", printed_on(false, "%13s", "ab\ncd"), {pad8 + "ab\r\ncd"}},
      {"C1, terminal",
       printed_on(true, "%13s",
                  "\xC2\x85"
                  "abc"),
       {pad8 + "??abc"}},
      {"C1, file",
       printed_on(false, "%13s",
                  "\xC2\x85"
                  "abc"),
       {pad8 + "\xC2\x85"
               "abc"}},
      {"listing line, terminal",
       printed_on(true, "%13s : 0x%05x : %5d", "EVIL\x1B", std::uint64_t{0x36}, 7u),
       {pad8 + "EVIL? : 0x00036 :     7"}},
      {"bad byte after a control, terminal",
       printed_on(true, "%13s",
                  "\x1B\xFF"
                  "CDE"),
       {pad8 + "?", true}},
      {"bad byte after a control, file",
       printed_on(false, "%13s",
                  "\x1B\xFF"
                  "CDE"),
       {pad8 + "\x1B", true}},
      {"cut text, terminal",
       printed_on(true, "Error: %.*s\n", 4,
                  "ab\x1B"
                  "cdef"),
       {"Error: ab?c\r\n"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(r.got.text, r.expected.text);
    EXPECT_EQ(r.got.raised, r.expected.raised);
  }
}

TEST(Writer, TheFormatsOwnTextIsNeverReplaced) {
  // On a terminal a newline from an argument would print as "?", while those in the format must
  // still go out as CR LF. The ESC in the argument shows that replacement is active in this same
  // call.
  stringsink out(true);
  println(out, "\n[%s]\nfile name     : offset  : size\n-------------------------------",
          "A\x1B"
          "B");
  EXPECT_EQ(out.text,
            "\r\n[A?B]\r\nfile name     : offset  : size\r\n"
            "-------------------------------\r\n");
}

// Captures what a blocksink or directsink hands to its back end, one string
// per write.
std::vector<std::string>* g_writes = nullptr;
// g_writes must point to a live vector whenever a sink may write, and that includes a blocksink's
// destruction, which hands over what is still buffered. The tests therefore set it before building
// a sink and clear it only after the sink's scope has closed.
void record(const char* data, std::size_t n) { g_writes->emplace_back(data, n); }

TEST(Writer, SinksTellWhetherTheyAreATerminal) {
  std::vector<std::string> writes;
  g_writes = &writes;
  std::string direct_terminal;
  std::string direct_file;
  {
    // A blocksink on a terminal goes out at the newline, one elsewhere
    // only when flushed.
    blocksink block_terminal(record, true);
    print(block_terminal, "%s\n",
          "a\x1B"
          "b");
    blocksink block_file(record, false);
    print(block_file, "%s\n",
          "a\x1B"
          "b");
    // The one write so far is the terminal sink's line; the other sink still holds its own. The
    // flush below makes that the second entry, which fixes the order of the expected list.
    EXPECT_EQ(writes.size(), 1u);
    block_file.flush();
    directsink terminal(record, true);
    print(terminal, "%s\n",
          "a\x1B"
          "b");
    // Entries 0 and 1 belong to the block sinks, so the direct sink's output starts at index 2.
    // The pieces are joined because the test does not depend on how many writes a directsink makes
    // for a line.
    for (std::size_t i = 2; i < writes.size(); ++i) direct_terminal += writes[i];
    // Drops the direct sink's pieces, so that the next one starts at index 2 again and the final
    // comparison sees the block sinks' writes alone.
    writes.resize(2);
    directsink file(record, false);
    print(file, "%s\n",
          "a\x1B"
          "b");
    for (std::size_t i = 2; i < writes.size(); ++i) direct_file += writes[i];
    writes.resize(2);
  }
  const std::vector<std::string> expected = {"a?b\r\n",
                                             "a\x1B"
                                             "b\r\n"};
  // Compared after the scope has closed, so it also shows that the block sinks, both already
  // emptied, write nothing more when destroyed.
  EXPECT_EQ(writes, expected);
  EXPECT_EQ(direct_terminal, "a?b\r\n");
  EXPECT_EQ(direct_file,
            "a\x1B"
            "b\r\n");
  EXPECT_FALSE(stringsink().terminal());
  EXPECT_TRUE(stringsink(true).terminal());
  EXPECT_FALSE(stringsink(false).terminal());
  g_writes = nullptr;
}

TEST(Writer, BlockModeWritesFullBlocksOnly) {
  std::vector<std::string> writes;
  g_writes = &writes;
  {
    blocksink out(record, false);
    for (std::uint64_t i = 0; i < 1000; ++i) println(out, "%13s : 0x%05x : %5d", "NAME", i, 7u);
    // Without this, the size check below would pass over an empty list and prove nothing.
    ASSERT_FALSE(writes.empty());
    // Must run while the sink is alive, because the remainder written at its destruction may be
    // shorter than a block.
    for (const std::string& w : writes) EXPECT_EQ(w.size(), blocksink::kBlock);
  }
  std::size_t total = 0;
  for (const std::string& w : writes) total += w.size();
  // A line is 13 + 3 + 2 + 5 + 3 + 5 bytes plus CR LF, which makes 33. The counter stays below
  // 1000, at most three hex digits, so no line outgrows its width.
  EXPECT_EQ(total, 1000u * 33u) << "everything is written when the sink goes";
  g_writes = nullptr;
}

TEST(Writer, LineModeFlushesAtEachNewline) {
  std::vector<std::string> writes;
  g_writes = &writes;
  {
    blocksink out(record, true);
    print(out, "usage: ");
    EXPECT_TRUE(writes.empty()) << "nothing goes out before the newline";
    // The "usage: " still held in the buffer must leave together with this text, as one write
    // ending in CR LF.
    println(out, "%s [filename]", "/bin/tamsel");
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0], "usage: /bin/tamsel [filename]\r\n");
    // Has no newline, so it stays buffered until the sink is destroyed at the end of the scope and
    // arrives as the second write.
    print(out, "partial");
  }
  // ASSERT rather than EXPECT, since the next line indexes the second entry.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "partial");
  g_writes = nullptr;
}

}  // namespace
}  // namespace tamsel
