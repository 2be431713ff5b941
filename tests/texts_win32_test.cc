// Windows' texts as plain text rules: the inserts of a system's text filled
// or dropped, and the end of a console write held back until its character
// is whole. The texts are the system's own as FormatMessage gives them with
// their inserts left in.
#include "platform/texts_win32.h"

#include <gtest/gtest.h>

#include <string>

#include "common/utf8.h"

namespace tamsel::platform {
namespace {

TEST(WindowsTexts, InsertsAreFilledWithThePathOrDroppedWithTheirBlank) {
  struct row {
    const char* what;
    std::u16string raw;
    std::u16string path;
    std::string text;
  };
  const std::u16string bad_exe = u"%1 is not a valid Win32 application.\r\n";
  const std::u16string no_message =
      u"The system cannot find message text for message number 0x%1 in the message file for "
      u"%2.\r\n";
  const row rows[] = {
      {"the first insert gets the path", bad_exe, u"GAME.EXE",
       "GAME.EXE is not a valid Win32 application."},
      {"no path: the insert goes with the blank after it", bad_exe, u"",
       "is not a valid Win32 application."},
      {"a path beyond ASCII", bad_exe, u"\u00e9t\u00e9.exe",
       "\xC3\xA9t\xC3\xA9.exe is not a valid Win32 application."},
      {"a second insert goes with the blank before it", no_message, u"GAME.EXE",
       "The system cannot find message text for message number 0xGAME.EXE in the message file "
       "for."},
      {"an insert with its format", u"Cannot open %1!s!.\r\n", u"A.TXT", "Cannot open A.TXT."},
      {"an insert with its format, no path", u"Cannot open %1!s!.\r\n", u"", "Cannot open."},
      {"two digits make one insert, not the first", u"%1 and %12 here", u"P", "P and here"},
      {"an insert has at most two digits", u"x %123", u"P", "x3"},
      {"%0 is no insert", u"at 100%0", u"P", "at 100%0"},
      {"a lone percent sign stays", u"100% sure", u"P", "100% sure"},
      {"no inserts", u"The system cannot find the file specified.\r\n", u"GAME.EXE",
       "The system cannot find the file specified."},
      {"every line end at the end goes, the inner ones stay", u"One.\r\nTwo.\r\n\r\n", u"",
       "One.\r\nTwo."},
      {"an empty text", u"", u"P", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(utf8::from_utf16(filled_text(r.raw, r.path)), r.text);
  }
}

TEST(WindowsTexts, AConsoleWriteHoldsBackACharacterCutShort) {
  struct row {
    const char* text;
    std::size_t held;
  };
  const row rows[] = {
      {"", 0},
      {"abc", 0},
      {"a\xC3", 1},                 // the first of two bytes
      {"a\xC3\xA9", 0},             // two of two
      {"\xE2", 1},                  // the first of three
      {"\xE2\x82", 2},              // two of three
      {"\xE2\x82\xAC", 0},          // three of three
      {"x\xF0\x9F\x98", 3},         // three of four
      {"\xF0\x9F\x98\x80", 0},      // four of four
      {"\xC3\xA9\xE2\x82", 2},      // a whole character, then a part
      {"\x80\x80\x80", 0},          // no lead byte within reach: nothing to wait for
      {"a\x80", 0},                 // a stray continuation byte
      {"\xF0\x9F\x98\x80\x80", 0},  // one continuation byte too many
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(std::string(r.text)));
    EXPECT_EQ(incomplete_tail(r.text), r.held);
  }
}

}  // namespace
}  // namespace tamsel::platform
