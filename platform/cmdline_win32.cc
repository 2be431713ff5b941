// Splitting the wide command line as the Windows C run time does.
#include "platform/cmdline_win32.h"

#include <cstddef>

namespace tamsel::platform {
namespace {

bool blank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> args;
  std::size_t i = 0;

  // The program name knows no backslash escapes: double quotes only turn
  // quoting on and off, and it ends at a blank or tab outside them.
  std::u16string program;
  bool in_quotes = false;
  while (i < line.size() && (in_quotes || !blank(line[i]))) {
    if (line[i] == u'"') {
      in_quotes = !in_quotes;
    } else {
      program += line[i];
    }
    ++i;
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    std::u16string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || !blank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t backslashes = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          arg.append(backslashes / 2, u'\\');
          if (backslashes % 2 == 1) {
            arg += u'"';
            ++i;
          }
          // An even count leaves the quote to be read as a delimiter.
        } else {
          arg.append(backslashes, u'\\');
        }
      } else if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          arg += u'"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace tamsel::platform
