// The Win32 back end of the write side: a new file made with CREATE_NEW
// beside its target, FlushFileBuffers, and MoveFileExW with
// REPLACE_EXISTING and WRITE_THROUGH.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/utf8.h"
#include "platform/fileid_win32.h"
#include "platform/joined.h"
#include "platform/newfile.h"
#include "platform/texts_win32.h"

namespace tamsel::platform {

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::wstring wide(std::string_view text) {
  const std::u16string u = utf8::to_utf16(text);
  return {reinterpret_cast<const wchar_t*>(u.data()), u.size()};
}

[[noreturn]] void fail(const std::string& path, DWORD code) {
  throw FileException(path, system_text(code, path));
}

// The new file that a console's Ctrl+C or close removes: its path, or an
// empty text. One new file is open at a time.
wchar_t pending[32768];
CRITICAL_SECTION pending_lock;

BOOL WINAPI remove_pending(DWORD) {
  ::EnterCriticalSection(&pending_lock);
  // Opened with FILE_SHARE_DELETE: it goes when the process's handle does.
  if (pending[0] != L'\0') ::DeleteFileW(pending);
  ::LeaveCriticalSection(&pending_lock);
  return FALSE;  // the default handler then ends the process
}

void watch(const std::wstring& path) {
  static const bool installed = [] {
    ::InitializeCriticalSection(&pending_lock);
    ::SetConsoleCtrlHandler(remove_pending, TRUE);
    return true;
  }();
  static_cast<void>(installed);
  ::EnterCriticalSection(&pending_lock);
  const std::size_t n = path.size() < 32767 ? path.size() : 32767;
  path.copy(pending, n);
  pending[n] = L'\0';
  ::LeaveCriticalSection(&pending_lock);
}

void unwatch() {
  ::EnterCriticalSection(&pending_lock);
  pending[0] = L'\0';
  ::LeaveCriticalSection(&pending_lock);
}

// The directory part of `target`, with its final separator; empty for the
// working directory.
std::string directory_of(const std::string& target) {
  const std::size_t last = target.find_last_of("\\/");
  if (last != std::string::npos) return target.substr(0, last + 1);
  if (target.size() >= 2 && target[1] == ':') return target.substr(0, 2);
  return {};
}

class win32newfile final : public newfile {
 public:
  win32newfile(std::string target, std::string path, HANDLE h, std::optional<DWORD> attributes)
      : target_(std::move(target)), path_(std::move(path)), h_(h), attributes_(attributes) {}
  win32newfile(const win32newfile&) = delete;
  win32newfile& operator=(const win32newfile&) = delete;

  ~win32newfile() override {
    if (h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
    if (!replaced_) {
      ::DeleteFileW(wide(path_).c_str());
      unwatch();
    }
  }

  void write(const std::uint8_t* data, std::size_t n) override {
    while (n > 0) {
      const DWORD ask = n < INT_MAX ? static_cast<DWORD>(n) : INT_MAX;
      DWORD wrote = 0;
      if (!::WriteFile(h_, data, ask, &wrote, nullptr)) fail(target_, ::GetLastError());
      if (wrote == 0) fail(target_, ERROR_WRITE_FAULT);
      data += wrote;
      n -= wrote;
    }
  }

  void write_at(std::uint64_t offset, const std::uint8_t* data, std::size_t n) override {
    while (n > 0) {
      const DWORD ask = n < INT_MAX ? static_cast<DWORD>(n) : INT_MAX;
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD wrote = 0;
      if (!::WriteFile(h_, data, ask, &wrote, &at)) fail(target_, ::GetLastError());
      if (wrote == 0) fail(target_, ERROR_WRITE_FAULT);
      data += wrote;
      offset += wrote;
      n -= wrote;
    }
    // Later writes go on at the end again.
    LARGE_INTEGER zero = {};
    if (!::SetFilePointerEx(h_, zero, nullptr, FILE_END)) fail(target_, ::GetLastError());
  }

  void flush() override {
    if (!::FlushFileBuffers(h_)) fail(target_, ::GetLastError());
  }

  // The file is closed for writing first: the disk opens it for reading
  // shared with readers only. Requires: nothing is written afterwards.
  std::unique_ptr<archive> read_back() override {
    close();
    return system_disk().open(path_);
  }

  void replace() override {
    close();
    const std::wstring from = wide(path_);
    if (attributes_ && !::SetFileAttributesW(from.c_str(), *attributes_)) {
      fail(target_, ::GetLastError());
    }
    if (!::MoveFileExW(from.c_str(), wide(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      fail(target_, ::GetLastError());
    }
    replaced_ = true;
    unwatch();
  }

 private:
  void close() {
    if (h_ == INVALID_HANDLE_VALUE) return;
    const HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(h)) fail(target_, ::GetLastError());
  }

  std::string target_;
  std::string path_;
  HANDLE h_;
  std::optional<DWORD> attributes_;  // the target's, which the new file takes
  bool replaced_ = false;
};

class win32newfiles final : public newfiles {
 public:
  std::optional<found> look(const std::string& path) override {
    // Attributes only, which no other opener's sharing refuses.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = ::GetLastError();
      if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
      fail(path, code);
    }
    found f;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = ::GetFileInformationByHandle(h, &info) != 0;
    f.regular = known && ::GetFileType(h) == FILE_TYPE_DISK &&
                (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    // The identity as an open file has it: the volume and the file number.
    if (const auto id = win32::identity_of(h)) f.id = *id;
    ::CloseHandle(h);
    return f;
  }

  std::unique_ptr<archive> open_regular(const std::string& path) override {
    // Looked at first: the disk's open waits on a pipe's writer.
    const std::optional<found> seen = look(path);
    if (seen && !seen->regular) return nullptr;
    return system_disk().open(path);
  }

  bool same(const fileid& a, const fileid& b) const override { return win32::same_file(a, b); }

  std::unique_ptr<newfile> beside(const std::string& target, bool keep) override {
    const DWORD had = ::GetFileAttributesW(wide(target).c_str());
    if (had == INVALID_FILE_ATTRIBUTES && keep) fail(target, ::GetLastError());
    // A read-only file is not to be replaced: the system's rename refuses
    // it, and it is refused here before anything is written (Wine's rename
    // would take it).
    if (had != INVALID_FILE_ATTRIBUTES && (had & FILE_ATTRIBUTE_READONLY) != 0) {
      fail(target, ERROR_ACCESS_DENIED);
    }
    std::optional<DWORD> attributes;
    if (keep) attributes = had;
    const std::string dir = directory_of(target);
    const std::string base = target.substr(dir.size());
    for (unsigned attempt = 0;; ++attempt) {
      const unsigned long long x =
          (static_cast<unsigned long long>(::GetCurrentProcessId()) << 20) ^ ::GetTickCount64() ^
          (attempt * 0x9E3779B97F4A7C15ull);
      std::string suffix;
      static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
      unsigned long long y = x;
      for (int i = 0; i < 6; ++i) {
        y = y * 6364136223846793005ull + 1442695040888963407ull;
        suffix += kDigits[(y >> 33) % 36];
      }
      const std::string path = dir + "." + base + ".tamsel-pack-" + suffix;
      const std::wstring name = wide(path);
      const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        if ((code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
        fail(target, code);
      }
      watch(name);
      try {
        return std::make_unique<win32newfile>(target, path, h, attributes);
      } catch (...) {
        // Memory gone before the file had its owner: it goes again at once.
        ::CloseHandle(h);
        ::DeleteFileW(name.c_str());
        unwatch();
        throw;
      }
    }
  }
};

}  // namespace

newfiles& system_newfiles() {
  static win32newfiles the_side;
  return the_side;
}

std::string entry_path(const std::string& directory, const std::vector<std::string_view>& parts) {
  std::string path = joined(parts, '\\');
  if (directory.empty()) return path;
  const char last = directory.back();
  return last == '\\' || last == '/' ? directory + path : directory + '\\' + path;
}

}  // namespace tamsel::platform
