// The Windows rules for names, for the programs that predict: the limits of
// this system and of the working directory the program runs in.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>

#include "platform/emptydir.h"

namespace tamsel::platform {
namespace {

// A component holds at most 255 UTF-16 units.
constexpr std::size_t kNameMax = 255;
// The longest full path with long paths enabled: what the system's counted
// strings hold.
constexpr std::size_t kLongPathMax = 32767;

// Returns the working directory's full path as the system writes it, or an
// empty string when it cannot be had.
std::wstring working_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (n == 0) return {};
    if (n < buffer.size()) return buffer.substr(0, n);
    buffer.resize(n);  // too small: n is the size it needs
  }
}

// Returns true when the system takes full paths longer than MAX_PATH from
// this program, which carries tamsel's own manifest (longPathAware), so
// that the answer is tamsel's too. Where the system has no query for it
// (Windows before 10 1607, and Wine), it is asked by looking up, without
// opening anything, a name that makes the full path one unit too long: a
// system that holds to the limit refuses the path itself, one that does not
// finds the file or says that there is none.
bool long_paths(std::size_t directory) {
  using query = BOOLEAN(WINAPI*)();
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  if (ntdll != nullptr) {
    const auto ask = reinterpret_cast<query>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlAreLongPathsEnabled")));
    if (ask != nullptr) return ask() != 0;
  }
  // The full path is then MAX_PATH units long, its terminator not counted.
  const std::size_t length = directory < MAX_PATH ? MAX_PATH - directory : 1;
  if (length > kNameMax) return false;  // no file name reaches the limit here
  std::wstring name = L"tamsel-list-path-limit-";
  name.resize(length, L'x');
  if (::GetFileAttributesW(name.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  const DWORD code = ::GetLastError();
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_ACCESS_DENIED;
}

}  // namespace

naming native_naming() {
  const std::wstring cwd = working_directory();
  naming rules{naming::rules::windows, kNameMax, MAX_PATH, cwd.size()};
  // A root ("C:\") ends in its separator already.
  if (cwd.empty() || cwd.back() != L'\\') ++rules.directory;
  if (long_paths(rules.directory)) rules.path_max = kLongPathMax;
  return rules;
}

}  // namespace tamsel::platform
