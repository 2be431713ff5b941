// The Win32 look at a directory: FindFirstFileW for a name's attributes,
// its size, the name the directory holds and its 8.3 alias, and a handle
// that may read attributes only, for a file's identity and type; and the
// limits on names of the system and the working directory. Nothing is
// opened for writing.
#include <string>
#include <string_view>
#include <vector>

#include "common/errors.h"
#include "common/utf8.h"
#include "platform/fileid_win32.h"
#include "platform/joined.h"
#include "platform/look.h"
#include "platform/names_win32.h"
#include "platform/texts_win32.h"

namespace tamsel::platform {
namespace {

std::string narrow(const wchar_t* text) {
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return utf8::from_utf16(units);
}

// The identity and type of what `path` names, through a handle that reads
// attributes only and shares everything, as the disk's own check does.
struct opened {
  std::optional<fileid> id;
  DWORD type = FILE_TYPE_DISK;
};

opened identity(const std::wstring& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  const opened o{win32::identity_of(h), ::GetFileType(h)};
  ::CloseHandle(h);
  return o;
}

// Returns the identity of the directory `path` names ("" for the working
// directory), links followed; none when it is no directory. `can_create`
// tells whether this user may create a file in it.
std::optional<fileid> folder(const std::string& path, bool& can_create) {
  const std::string dir = path.empty() ? std::string(".") : path;
  const std::wstring name = wide(dir);
  const DWORD attributes = ::GetFileAttributesW(name.c_str());
  // The directory's access rules are not asked for: a create that they
  // refuse is not foreseen.
  can_create = true;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    can_create = false;
    return std::nullopt;
  }
  std::optional<fileid> id = identity(name).id;
  if (!id) id = fileid{};  // a directory that cannot be opened is still one
  return id;
}

// Returns `path` as Windows resolves it before a file system sees it, as it
// resolves the name that the disk's create() opens (names_win32.h): "A\."
// and "A./." name the file A. A path that is absolute, drive-prefixed or
// holds ".." is taken as it is.
std::string resolved(const std::string& path) {
  if (path.empty() || path[0] == '\\' || path[0] == '/' || (path.size() > 1 && path[1] == ':')) {
    return path;
  }
  std::vector<std::string_view> parts;
  const std::string_view whole(path);
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = whole.find_first_of("\\/", from);
    parts.push_back(whole.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  for (const std::string_view part : parts) {
    if (part == "..") return path;
  }
  const resolvedname r = resolve_on_windows(parts);
  return r.parts.empty() ? std::string(".") : r.text();
}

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

// The limits of this system and of the working directory, for the programs
// that predict.
naming native_naming() {
  const std::wstring cwd = working_directory();
  naming rules{naming::rules::windows, kNameMax, MAX_PATH, cwd.size()};
  // A root ("C:\") ends in its separator already.
  if (cwd.empty() || cwd.back() != L'\\') ++rules.directory;
  if (long_paths(rules.directory)) rules.path_max = kLongPathMax;
  return rules;
}

void enter(const std::string& dir) {
  if (!::SetCurrentDirectoryW(wide(dir).c_str())) {
    throw FileException(dir, system_text(::GetLastError(), dir));
  }
}

// Windows follows a symbolic link itself when it opens the name, and the
// disk's create() opens the name as it is: what it meets is what the name
// reaches.
sight look_at(const std::string& path) { return look_through(path); }

sight look_through(const std::string& path) {
  sight s;
  const std::string seen = resolved(path);
  const std::wstring name = wide(seen);
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(name.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    bool can_create = false;
    // Wine reports a symbolic link of the Unix side that leads nowhere as
    // no more files: nothing stands there, and the open creates its target.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_NO_MORE_FILES) {
      s.id = folder(parent_of(seen, "\\/"), can_create);
    }
    if (!s.id) {
      s.what = sight::kind::unreachable;
      s.refusal = system_text(code, path);
      s.no_directory = code == ERROR_PATH_NOT_FOUND;
    } else if (!can_create) {
      s.refusal = "its directory is not writable for this user";
    }
    return s;
  }
  ::FindClose(h);
  s.name = narrow(found.cFileName);
  s.short_name = narrow(found.cAlternateFileName);
  const opened o = identity(name);
  s.id = o.id;
  // What create() does with it: the disk's own rule.
  const win32::stand stand = win32::stand_of(found.dwFileAttributes, o.type);
  switch (stand.what) {
    case win32::stand::kind::directory:
      s.what = sight::kind::directory;
      return s;
    case win32::stand::kind::device:
      s.what = sight::kind::device;
      return s;
    case win32::stand::kind::file:
      break;
  }
  s.what = sight::kind::file;
  s.handled = handling::write_over;
  s.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  s.refusal = stand.refusal;
  return s;
}

bool same_file(const fileid& a, const fileid& b) { return win32::same_file(a, b); }

}  // namespace tamsel::platform
