// The Windows name rules against the system they describe, run on Windows
// (or Wine): the system's own full path of each name, and its comparison
// without case, for every UTF-16 unit.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/utf8.h"
#include "cutter/extract.h"
#include "platform/look.h"
#include "platform/names_win32.h"
#include "platform/texts_win32.h"

namespace tamsel::platform {
namespace {

std::wstring full_path(const std::wstring& name) {
  std::wstring buffer(4096, L'\0');
  const DWORD n =
      ::GetFullPathNameW(name.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
  buffer.resize(n < buffer.size() ? n : 0);
  return buffer;
}

TEST(WindowsNamesOnTheSystem, ResolvedAsGetFullPathNameResolves) {
  const std::wstring cwd = full_path(L".");
  ASSERT_FALSE(cwd.empty());
  const char* names[] = {
      "A/.",     "A\\.",
      "A//.",    "./A/.",
      "A./.",    "A /.",
      "A. ./.",  "A.. /.",
      "A/./.",   "a ..b/.",
      "A/./B/.", ".",
      "./.",     " /.",
      ". ",      "A/",
      "A//",     "A/./",
      "A./",     "A/ .",
      "A/ ",     "A./B",
      "A../B",   "A. /B",
      ". /A",    " ./A",
      "A .x/B",  "A.",
      "A...",    "A. .",
      "B ",      ".hidden",
      "SUB\\A",  "\xC3\xA9t\xC3\xA9. /.",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto parts = split_name(name);
    ASSERT_TRUE(parts);
    const std::string text = resolve_on_windows(*parts).text();
    const std::wstring got = full_path(wide(name));
    if (text.empty()) {
      // The working directory itself, with or without a final separator.
      EXPECT_TRUE(got == cwd || got == cwd + L"\\")
          << utf8::from_utf16(std::u16string(got.begin(), got.end()));
    } else {
      EXPECT_EQ(got, cwd + L"\\" + wide(text));
    }
  }
}

// The table is the system's: each unit's upper case is RtlUpcaseUnicodeChar's,
// CompareStringOrdinal without case takes the two as equal, and neighbours
// are equal exactly where their upper cases are.
TEST(WindowsNamesOnTheSystem, CaseTableIsTheSystems) {
  using upcasefn = WCHAR(WINAPI*)(WCHAR);
  const auto up = reinterpret_cast<upcasefn>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
  ASSERT_NE(up, nullptr);
  int wrong = 0;
  for (unsigned u = 0; u <= 0xFFFF && wrong < 20; ++u) {
    const auto unit = static_cast<WCHAR>(u);
    const auto table = static_cast<WCHAR>(windows_upper(static_cast<char16_t>(u)));
    if (up(unit) != table) {
      ADD_FAILURE() << std::hex << "U+" << u << ": the system " << static_cast<unsigned>(up(unit))
                    << ", the table " << static_cast<unsigned>(table);
      ++wrong;
    }
    EXPECT_EQ(::CompareStringOrdinal(&unit, 1, &table, 1, TRUE), CSTR_EQUAL) << std::hex << u;
    for (const unsigned d : {1u, 2u, 16u, 26u, 32u, 48u, 80u}) {
      if (u + d > 0xFFFF) continue;
      const auto other = static_cast<WCHAR>(u + d);
      const bool same =
          windows_upper(static_cast<char16_t>(u)) == windows_upper(static_cast<char16_t>(u + d));
      if ((::CompareStringOrdinal(&unit, 1, &other, 1, TRUE) == CSTR_EQUAL) != same) {
        ADD_FAILURE() << std::hex << "U+" << u << " and U+" << u + d;
        ++wrong;
      }
    }
  }
}

// The working directory's length and the verdict on long paths are what
// creating a file one unit over MAX_PATH really gives, in a scratch
// directory.
TEST(WindowsNamesOnTheSystem, PathLimitIsWhatCreatingAFileGives) {
  wchar_t temp[MAX_PATH + 1];
  ASSERT_NE(::GetTempPathW(MAX_PATH + 1, temp), 0u);
  const std::wstring dir =
      std::wstring(temp) + L"tamsel-path-limit-" + std::to_wstring(::GetCurrentProcessId());
  ASSERT_TRUE(::CreateDirectoryW(dir.c_str(), nullptr));
  const std::wstring before = full_path(L".");
  ASSERT_TRUE(::SetCurrentDirectoryW(dir.c_str()));
  const naming rules = native_naming();
  EXPECT_EQ(rules.directory, full_path(L".").size() + 1);
  // A name that makes the full path MAX_PATH units long, one over the limit
  // with the terminator.
  const std::size_t length = MAX_PATH - rules.directory;
  ASSERT_GT(length, 0u);
  ASSERT_LE(length, rules.name_max);
  const std::wstring name(length, L'n');
  const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool created = h != INVALID_HANDLE_VALUE;
  if (created) {
    ::CloseHandle(h);
    ::DeleteFileW(name.c_str());
  }
  EXPECT_EQ(path_fits_on_windows(rules.directory, length, rules.path_max), created);
  ::SetCurrentDirectoryW(before.c_str());
  ::RemoveDirectoryW(dir.c_str());
}

}  // namespace
}  // namespace tamsel::platform
