// The Win32 back end's texts for error codes, from the system in use: an
// insert in a text is filled with the path the text is about, or dropped
// cleanly, and never printed as a literal "%1".
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/texts_win32.h"

namespace tamsel {
namespace {

// The text as the system holds it, inserts and all.
std::wstring raw_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer, n);
  ::LocalFree(buffer);
  return text;
}

TEST(SystemText, InsertsGetThePathOrGoCleanly) {
  struct row {
    const char* what;
    DWORD code;
    const char* path;
    const char* holds;  // a part the text must hold; empty for none
  } rows[] = {
      {"a text about a file, with its path", ERROR_BAD_EXE_FORMAT, "GAME.EXE", "GAME.EXE"},
      {"a path beyond ASCII", ERROR_BAD_EXE_FORMAT, "\xC3\xA9t\xC3\xA9.exe",
       "\xC3\xA9t\xC3\xA9.exe"},
      {"a text about a file, with no path (standard output)", ERROR_BAD_EXE_FORMAT, "", ""},
      {"two inserts, the second with no value", ERROR_MR_MID_NOT_FOUND, "GAME.EXE", "GAME.EXE"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    ASSERT_NE(raw_text(r.code).find(L"%1"), std::wstring::npos)
        << "the system's text has an insert";
    const std::string text = platform::system_text(r.code, r.path);
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_NE(text.find(r.holds), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << "no blank left doubled: " << text;
    EXPECT_EQ(text.find(" ."), std::string::npos) << "no blank left before a stop: " << text;
    ASSERT_FALSE(text.empty()) << "no text for code " << r.code;
    EXPECT_NE(text.back(), '\n');
  }
}

// A text without inserts comes out as the system holds it, without its
// line end.
TEST(SystemText, TextWithoutInsertsIsTheSystemsOwn) {
  const std::wstring raw = raw_text(ERROR_FILE_NOT_FOUND);
  ASSERT_FALSE(raw.empty());
  std::string expected;
  for (wchar_t c : raw) {
    if (c != L'\r' && c != L'\n') expected.push_back(static_cast<char>(c));
  }
  EXPECT_EQ(platform::system_text(ERROR_FILE_NOT_FOUND, "GAME.EXE"), expected);
}

}  // namespace
}  // namespace tamsel
