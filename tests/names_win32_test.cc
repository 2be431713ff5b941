// The names that the Windows back end refuses on top of the rules that hold
// on every system: device names, disguised parent directories and streams.
#include "platform/names_win32.h"

#include <gtest/gtest.h>

#include "cutter/extract.h"

namespace tamsel::platform {
namespace {

// The Windows rules see a name as the cutter hands it on: split into its
// components, after the rules of every system, which refuse some names
// already.
bool plain_name(std::string_view name) {
  const auto parts = split_name(name);
  return parts && plain_on_windows(*parts);
}

TEST(WindowsNames, DevicesAndDisguisedParentsAreRefused) {
  const char* refused[] = {
      "CON",          "con",         "Con.txt",
      "PRN",          "AUX.DAT",     "NUL",
      "nul.tar.gz",   "NUL ",        "NUL .txt",
      "CON:",         "conin$",      "CONOUT$",
      "COM1",         "com9.log",    "LPT1",
      "lpt5.x",       "COM\xC2\xB9", "LPT\xC2\xB3.txt",  // superscript digits count as well
      "SUB/CON",      "SUB\\aux.c",  "nul/x",
      "A/B/LPT2.BIN", "...",         ".. ",
      "..  ",         ". .",         " ..",
      "....",         ".. .",        "SUB/...",
      "...\\x",       "a/. ./b",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plain_name(name));
  }
}

TEST(WindowsNames, AnyColonIsRefused) {
  const char* refused[] = {
      "A.TXT:secret",
      "A.TXT:secret:$DATA",
      "NEW::$INDEX_ALLOCATION",
      "DIR:$I30:$INDEX_ALLOCATION",
      "SUB/x:y",
      "SUB\\x:y",
      "a/b/c:",
      ":",
      ":name",
      "name:",
      "x::y",
      "SUB:/A.TXT",
      "A.TXT::$DATA",  // the unnamed stream: the file itself, under another name
      "\xC3\xA9t\xC3\xA9.txt:x",
      "CON:",
      "lpt1:x",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plain_name(name));
  }
}

// Pairs of names that differ only in a ':' suffix: the name that passes
// without it is refused with it.
TEST(WindowsNames, TheColonAloneMakesTheDifference) {
  struct row {
    const char* name;
    bool plain;
  } rows[] = {
      {"COM10", true}, {"COM10:x", false}, {"a..", true},     {"a..:b", false},
      {"SUB/.", true}, {"SUB/.:x", false}, {"CONTACT", true}, {"CONTACT:$DATA", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(plain_name(r.name), r.plain);
  }
}

TEST(WindowsNames, OrdinaryNamesPass) {
  const char* plain[] = {
      "A.TXT",       "CONFIG.SYS", "CONTACT", "ACON",        "NULL",
      "PRN1",        "AUX_",       "COM",     "COM0",        "COM10",
      "LPT",         "LPTX",       "COM1A",   "C0N",         "xCON.txt",
      ".",           "./A.TXT",    ". ",      "SUB/.",       ".hidden",
      "..a",         "a..",        "a ..",    "DATA\\A.BIN", "\xC3\xA9t\xC3\xA9.txt",
      "COM\xC2\xB4",  // not a superscript digit
  };
  for (const char* name : plain) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(plain_name(name));
  }
}

// The name as the system resolves it, after the cutter's split: its text
// relative to the working directory, with a final '\\' where it names a
// directory. The system's own GetFullPathNameW gives the same under Wine
// (tests/names_system_win32_test.cc).
std::string resolved(std::string_view name) {
  const auto parts = split_name(name);
  return parts ? resolve_on_windows(*parts).text() : "refused by the split";
}

TEST(WindowsNames, ResolvedAsTheSystemResolvesThem) {
  struct row {
    const char* name;
    const char* resolved;
  } rows[] = {
      // A last "." component names the one before it, without its trailing
      // dots and blanks.
      {"A/.", "A"},
      {"A\\.", "A"},
      {"A//.", "A"},
      {"./A/.", "A"},
      {"A./.", "A"},
      {"A /.", "A"},
      {"A. ./.", "A"},
      {"A.. /.", "A"},
      {"A/./.", "A"},
      {"a ..b/.", "a ..b"},
      {"A/./B/.", "A\\B"},
      // The working directory itself.
      {".", ""},
      {"./.", ""},
      {" /.", ""},
      {". ", ""},
      // A directory: the name ends in a separator, also once its last
      // component's dots and blanks are gone.
      {"A/", "A\\"},
      {"A//", "A\\"},
      {"A/./", "A\\"},
      {"A./", "A\\"},
      {"A/ .", "A\\"},
      {"A/ ", "A\\"},
      // Inside, one trailing dot goes and blanks stay.
      {"A./B", "A\\B"},
      {"A../B", "A.\\B"},
      {"A. /B", "A. \\B"},
      {". /A", ". \\A"},
      {" ./A", " \\A"},
      {"A .x/B", "A .x\\B"},
      // At the end every dot and blank goes.
      {"A.", "A"},
      {"A...", "A"},
      {"A. .", "A"},
      {"B ", "B"},
      {".hidden", ".hidden"},
      {"SUB\\A", "SUB\\A"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(resolved(r.name), r.resolved);
  }
}

TEST(WindowsNames, CaseFoldsAsTheSystemFolds) {
  struct row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"readme.txt", "README.TXT", true},
      {"\xC3\xA4", "\xC3\x84", true},          // ä Ä
      {"\xCF\x83", "\xCE\xA3", true},          // σ Σ
      {"\xC7\x86", "\xC7\x84", true},          // ǆ Ǆ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", true},  // fullwidth a A
      {"\xC3\xBF", "\xC5\xB8", true},          // ÿ Ÿ
      {"\xD0\xB6", "\xD0\x96", true},          // ж Ж
      // Unicode's upper case, but not the system's: each stays as it is.
      {"\xCF\x82", "\xCE\xA3", false},      // final sigma
      {"\xC7\x85", "\xC7\x84", false},      // the title-case digraph ǅ
      {"\xC4\xB1", "I", false},             // dotless i
      {"\xC5\xBF", "S", false},             // long s
      {"\xC2\xB5", "\xCE\x9C", false},      // micro sign and capital mu
      {"\xC3\x9F", "\xE1\xBA\x9E", false},  // ß and capital sharp s
      {"\xE2\x84\xAA", "k", false},         // Kelvin sign
      {"\xE2\x84\xAA", "K", false},
      // Beyond the first plane the units are surrogates, which stay.
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // Deseret ew EW
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.a) + " " + r.b);
    EXPECT_EQ(upper_on_windows(r.a) == upper_on_windows(r.b), r.same);
  }
  EXPECT_EQ(upper_on_windows("\xC3\xA9t\xC3\xA9.txt"), "\xC3\x89T\xC3\x89.TXT");
}

TEST(WindowsNames, ShortNamesAndTheirForm) {
  struct row {
    const char* name;
    bool gets_short_name;
    bool short_form;
  } rows[] = {
      {"longfilename.txt", true, false},
      {"LONGFI~1.TXT", false, true},  // NTFS
      {"LONG~LMQ.TXT", false, true},  // Wine
      {"longfi~1.txt", false, true},  // looked up without case
      {"A~1", false, true},
      {"README.TXT", false, false},
      {"readme.txt", false, false},
      {"A", false, false},
      {"ABCDEFGH.IJK", false, false},
      {"ABCDEFGHI", true, false},
      {"A.BCDE", true, false},
      {"A.B.C", true, false},
      {".hidden", true, false},
      {"a b.txt", true, false},
      {"a+b", true, false},
      {"\xC3\xA9t\xC3\xA9", true, false},
      {"NAME~", false, false},         // nothing after the '~'
      {"NAME.~1", false, false},       // in the extension
      {"LONGFIL~1.TXT", true, false},  // nine characters before the dot
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(gets_short_name(r.name), r.gets_short_name);
    EXPECT_EQ(short_name_form(r.name), r.short_form);
  }
}

TEST(WindowsNames, FullPathCountsTheWorkingDirectory) {
  // C:\ plus 256 units, and the terminator: MAX_PATH exactly.
  EXPECT_TRUE(path_fits_on_windows(3, 256, 260));
  EXPECT_FALSE(path_fits_on_windows(3, 257, 260));
  EXPECT_FALSE(path_fits_on_windows(250, 10, 260));
  EXPECT_TRUE(path_fits_on_windows(250, 10, 32767));
}

}  // namespace
}  // namespace tamsel::platform
