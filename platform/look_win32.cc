// The Win32 look at a directory: FindFirstFileW for a name's attributes,
// its size, the name the directory holds and its 8.3 alias, and a handle
// that may read attributes only, for a file's identity. Nothing is opened
// for writing.
#include <string>

#include "common/errors.h"
#include "common/utf8.h"
#include "platform/fileid_win32.h"
#include "platform/look.h"
#include "platform/texts_win32.h"

namespace tamsel::platform {
namespace {

std::wstring wide(std::string_view text) {
  const std::u16string converted = utf8::to_utf16(text);
  return std::wstring(converted.begin(), converted.end());
}

std::string narrow(const wchar_t* text) {
  std::u16string units;
  for (; *text != L'\0'; ++text) units.push_back(static_cast<char16_t>(*text));
  return utf8::from_utf16(units);
}

// The identity of what `path` names, through a handle that reads
// attributes only and shares everything, as the disk's own check does.
std::optional<fileid> identity(const std::wstring& path) {
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<fileid> id = win32::identity_of(h);
  ::CloseHandle(h);
  return id;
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
  std::optional<fileid> id = identity(name);
  if (!id) id = fileid{};  // a directory that cannot be opened is still one
  return id;
}

// The directory part of `path`, with either separator: "" for a name in
// the working directory.
std::string parent_of(const std::string& path) {
  const std::size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? std::string() : path.substr(0, at);
}

}  // namespace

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
  const std::wstring name = wide(path);
  WIN32_FIND_DATAW found;
  const HANDLE h = ::FindFirstFileW(name.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    bool can_create = false;
    if (code == ERROR_FILE_NOT_FOUND) s.id = folder(parent_of(path), can_create);
    if (!s.id) {
      s.what = sight::kind::unreachable;
      s.refusal = system_text(code, path);
    } else if (!can_create) {
      s.refusal = "its directory is not writable for this user";
    }
    return s;
  }
  ::FindClose(h);
  s.name = narrow(found.cFileName);
  s.short_name = narrow(found.cAlternateFileName);
  s.id = identity(name);
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    s.what = sight::kind::directory;
    return s;
  }
  s.what = sight::kind::file;
  s.handled = handling::write_over;
  s.size = (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  // Mirrors win32disk::create() in platform_win32.cc: its open for writing
  // takes a hidden or system file but not a read-only one.
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) s.refusal = "read-only";
  return s;
}

bool same_file(const fileid& a, const fileid& b) { return win32::same_file(a, b); }

}  // namespace tamsel::platform
