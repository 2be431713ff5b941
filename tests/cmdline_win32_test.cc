// Splitting a Windows command line and turning wide text into UTF-8: a
// table of command lines with the arguments the C run time makes of them.
#include "platform/cmdline_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/utf8.h"

namespace tamsel::platform {
namespace {

std::vector<std::string> split(const std::u16string& line) {
  std::vector<std::string> out;
  for (const std::u16string& a : split_command_line(line)) out.push_back(utf8::from_utf16(a));
  return out;
}

TEST(CommandLine, SplitsAsTheCRunTimeDoes) {
  struct row {
    std::u16string line;
    std::vector<std::string> args;
  };
  const row rows[] = {
      {u"", {""}},
      {u"prog", {"prog"}},
      {u"prog a b", {"prog", "a", "b"}},
      {u"prog \t a\t\tb  ", {"prog", "a", "b"}},
      {u"\"C:\\Program Files\\t.exe\" x", {"C:\\Program Files\\t.exe", "x"}},
      {u"p\"a b\"c d", {"pa bc", "d"}},          // quotes anywhere in the name
      {u"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},  // no escapes in the name
      {u"prog \"a b\" c", {"prog", "a b", "c"}},
      {u"prog \"\"", {"prog", ""}},
      {u"prog \"\" \"\"", {"prog", "", ""}},
      {u"prog a\"b c\"d", {"prog", "ab cd"}},
      {u"prog \\a\\\\b\\", {"prog", "\\a\\\\b\\"}},      // lone backslashes stay
      {u"prog a\\\"b", {"prog", "a\"b"}},                // 1 -> literal quote
      {u"prog a\\\\\"b c\"", {"prog", "a\\b c"}},        // 2 -> 1, quote opens
      {u"prog a\\\\\\\"b", {"prog", "a\\\"b"}},          // 3 -> 1 and a quote
      {u"prog a\\\\\\\\\"b c\"", {"prog", "a\\\\b c"}},  // 4 -> 2, quote opens
      {u"prog \"ab\\\"c\" \"\\\\\" d", {"prog", "ab\"c", "\\", "d"}},
      {u"prog a\"b\"\" c d", {"prog", "ab\" c d"}},  // "" inside quotes
      {u"prog \"\"\"", {"prog", "\""}},
      {u"prog \"unclosed arg", {"prog", "unclosed arg"}},
      {u"prog *.exe ?", {"prog", "*.exe", "?"}},  // no wildcard expansion
      {u"prog \u00e9t\u00e9 \U0001F600", {"prog", "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(utf8::from_utf16(r.line));
    EXPECT_EQ(split(r.line), r.args);
  }
}

}  // namespace
}  // namespace tamsel::platform
