// The names that the Windows back end refuses on top of the rules that hold
// on every system: device names and disguised parent directories.
#include "platform/names_win32.h"

#include <gtest/gtest.h>

namespace tamsel::platform {
namespace {

TEST(WindowsNames, DevicesAndDisguisedParentsAreRefused) {
  const char* refused[] = {
      "CON", "con", "Con.txt", "PRN", "AUX.DAT", "NUL", "nul.tar.gz", "NUL ",
      "NUL .txt", "CON:", "conin$", "CONOUT$", "COM1", "com9.log", "LPT1", "lpt5.x",
      "COM\xC2\xB9", "LPT\xC2\xB3.txt",  // superscript digits count as well
      "SUB/CON", "SUB\\aux.c", "nul/x", "A/B/LPT2.BIN",
      "...", ".. ", "..  ", ". .", " ..", "....", ".. .", "SUB/...", "...\\x", "a/. ./b",
  };
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(plain_on_windows(name));
  }
}

TEST(WindowsNames, OrdinaryNamesPass) {
  const char* plain[] = {
      "A.TXT", "CONFIG.SYS", "CONTACT", "ACON", "NULL", "PRN1", "AUX_", "COM", "COM0",
      "COM10", "LPT", "LPTX", "COM1A", "C0N", "xCON.txt", ".", "./A.TXT", ". ", "SUB/.",
      ".hidden", "..a", "a..", "a ..", "DATA\\A.BIN", "\xC3\xA9t\xC3\xA9.txt",
      "COM\xC2\xB4",  // not a superscript digit
  };
  for (const char* name : plain) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(plain_on_windows(name));
  }
}

}  // namespace
}  // namespace tamsel::platform
