// What the tests of tamsel-list share: the program under test and its own
// line ends.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "platform/names_win32.h"
#include "testkit/listing.h"
#include "testkit/process.h"
#include "testkit/tool.h"

namespace tamsel::listertest {

// The lister beside the tool under test, unless TAMSEL_LIST_COMMAND says.
inline std::string lister() {
  std::string fallback = TAMSEL_DEFAULT_LIST_COMMAND;
  if (fallback.empty()) {
    const std::filesystem::path tool = testkit::under_test().command;
    fallback = (tool.parent_path() / ("tamsel-list" + tool.extension().string())).string();
  }
  return std::filesystem::absolute(testkit::env_or("TAMSEL_LIST_COMMAND", fallback)).string();
}

// The line end of tamsel-list's own output: the system's, where tamsel's
// is CR LF everywhere.
inline std::string eol() { return testkit::under_test().win32() ? "\r\n" : "\n"; }

// tamsel's CR LF text (its listing lines from the test kit) with
// tamsel-list's own line ends.
inline std::string relined(const std::string& text) {
  std::string out;
  for (const char c : testkit::crlf_undone(text)) out += c == '\n' ? eol() : std::string(1, c);
  return out;
}

// An entry that may be an earlier file's short name (may_alias), written
// where `found` holds no file of its own `name`, went into an earlier file
// with a long name: moves what `expected` holds under `name` to the file
// with a long name that `found` shows holding it.
inline void into_long_name(std::map<std::string, std::string>& expected,
                           const std::map<std::string, std::string>& found,
                           const std::string& name) {
  if (found.count(name) != 0 || expected.count(name) == 0) return;
  const std::string content = expected.at(name);
  expected.erase(name);
  for (auto& [file, held] : expected) {
    const auto it = found.find(file);
    if (it != found.end() && it->second == content && platform::gets_short_name(file)) {
      held = content;
      return;
    }
  }
}

}  // namespace tamsel::listertest
