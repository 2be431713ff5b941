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

}  // namespace
}  // namespace tamsel::platform
