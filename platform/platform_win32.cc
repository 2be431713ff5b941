// The Win32 back end of the platform interface: wide-character system calls
// throughout, UTF-8 at the interface. Beside fileid_win32.h and
// sha256_win32.cc, one of the files that include a Windows header.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <climits>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/errors.h"
#include "common/utf8.h"
#include "platform/cmdline_win32.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/fileid_win32.h"
#include "platform/heldbytes.h"
#include "platform/joined.h"
#include "platform/names_win32.h"
#include "platform/texts_win32.h"

// Tells the MinGW run time not to expand wildcards in the argv it builds.
// The tool splits the command line itself, but the run time's expansion
// would still look at the file system before main.
extern "C" {
int _dowildcard = 0;
}

namespace tamsel::platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide text is UTF-16");

std::u16string_view u16(const wchar_t* text, std::size_t n) {
  return {reinterpret_cast<const char16_t*>(text), n};
}

}  // namespace

// The system's text for `code`, in the user's language, without its line
// end: the one place where an error code becomes text. Its inserts are
// filled by filled_text().
std::string system_text(unsigned long code, std::string_view path) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n == 0 || buffer == nullptr) return "system error " + std::to_string(code);
  const std::u16string raw(u16(buffer, n));
  ::LocalFree(buffer);
  const std::u16string name = path.empty() ? u"" : utf8::to_utf16(path);
  return utf8::from_utf16(filled_text(raw, name));
}

namespace {

[[noreturn]] void fail(const std::string& path, DWORD code) {
  throw FileException(path, system_text(code, path));
}

std::string module_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return "";
    if (n < buffer.size()) return utf8::from_utf16(u16(buffer.data(), n));
    buffer.resize(buffer.size() * 2);  // cut short: try a larger buffer
  }
}

// Closes a handle on every way out that does not close it itself.
struct handleguard {
  HANDLE h = INVALID_HANDLE_VALUE;
  handleguard() = default;
  explicit handleguard(HANDLE handle) : h(handle) {}
  handleguard(const handleguard&) = delete;
  handleguard& operator=(const handleguard&) = delete;
  ~handleguard() {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
  // Closes it now and returns the system's verdict.
  bool close() {
    const HANDLE handle = h;
    release();
    return ::CloseHandle(handle) != 0;
  }
  // Gives the handle up, to an owner that took it: it is no longer closed
  // here.
  void release() { h = INVALID_HANDLE_VALUE; }
};

using win32::identity_of;

// Returns true when `a` and `b` are one file.
bool same_file(const std::optional<fileid>& a, const std::optional<fileid>& b) {
  return a && b && win32::same_file(*a, *b);
}

// The most bytes one read of an archive asks for, as on POSIX.
constexpr DWORD kMostPerRead = INT_MAX;

class win32archive final : public archive {
 public:
  win32archive(std::string path, HANDLE h, std::uint64_t length)
      : path_(std::move(path)), h_(h), length_(length) {}

  // A pipe: its bytes are read to the end now, and what it held is the
  // whole file.
  void read_to_end() {
    held_ = std::make_unique<heldbytes>();
    // On a pipe of the system's, named or not, a read of 0 bytes that
    // succeeds is a writer's write of 0 bytes, not the end: more can follow
    // it, and the end is the closed writing end. (Wine hands no such read
    // on, so its tests cannot show one.) Another handle of this type, such
    // as a socket, or a FIFO of the Unix side under Wine, is no such pipe
    // (GetNamedPipeInfo refuses it), and its read of 0 bytes is the end.
    const bool zero_is_not_the_end =
        ::GetNamedPipeInfo(h_.h, nullptr, nullptr, nullptr, nullptr) != 0;
    held_->take_all(
        [this, zero_is_not_the_end](std::uint8_t* data, std::size_t room) -> std::size_t {
          const DWORD ask = room < kMostPerRead ? static_cast<DWORD>(room) : kMostPerRead;
          for (;;) {
            DWORD n = 0;
            if (::ReadFile(h_.h, data, ask, &n, nullptr)) {
              if (n > 0 || !zero_is_not_the_end) return n;
              continue;
            }
            const DWORD code = ::GetLastError();
            // The writing end was closed: the end of the pipe's bytes.
            if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
            // A message longer than the room: the rest comes with the next read.
            if (code == ERROR_MORE_DATA) return n;
            fail(path_, code);
          }
        });
    length_ = held_->size();
  }

  std::uint64_t length() const override { return length_; }

  std::size_t read(std::uint64_t offset, std::uint8_t* data, std::size_t n) override {
    if (held_) return held_->copy(offset, data, n);
    std::size_t got = 0;
    while (got < n) {
      const std::size_t left = n - got;
      const DWORD ask = left < kMostPerRead ? static_cast<DWORD>(left) : kMostPerRead;
      OVERLAPPED at = {};
      const std::uint64_t from = offset + got;
      at.Offset = static_cast<DWORD>(from);
      at.OffsetHigh = static_cast<DWORD>(from >> 32);
      DWORD r = 0;
      if (!::ReadFile(h_.h, data + got, ask, &r, &at)) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_HANDLE_EOF) break;
        fail(path_, code);
      }
      if (r == 0) break;
      got += r;
    }
    return got;
  }

  const std::string& path() const override { return path_; }

  std::string ended_early() const override { return system_text(ERROR_HANDLE_EOF, path_); }

  std::optional<fileid> identity() const override {
    if (h_.h == INVALID_HANDLE_VALUE) return std::nullopt;
    if (!id_) id_ = identity_of(h_.h);
    return id_;
  }

  bool piped() const override { return held_ != nullptr; }

  void close() override {
    if (h_.h != INVALID_HANDLE_VALUE && !h_.close()) fail(path_, ::GetLastError());
  }

 private:
  std::string path_;
  handleguard h_;
  std::uint64_t length_;
  mutable std::optional<fileid> id_;  // asked for only when an entry meets an existing file
  std::unique_ptr<heldbytes> held_;   // a pipe's bytes; none for a file that is read in place
};

// Ends the file `h` at `size` bytes, wherever its file pointer is.
bool cut(HANDLE h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO end;
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return ::SetFileInformationByHandle(h, FileEndOfFileInfo, &end, sizeof end) != 0;
}

class win32outfile final : public outfile {
 public:
  // `had` is the length of the file when it was opened.
  win32outfile(HANDLE h, std::uint64_t had) : h_(h), had_(had) {}

  // The file's end is settled before the first write, as a truncating
  // create settles it. The system refuses to cut a file that another
  // process has mapped (ERROR_USER_MAPPED_FILE), and such a file must be
  // refused with none of its bytes, nor the other process's view of them,
  // changed, whatever its size. A longer file is cut to zero, which frees
  // its clusters as a truncating create does. Any other file but an empty
  // one (which nothing can map) loses its last byte, which the entry writes
  // over anyway: the smallest cut, which keeps the speed of writing in
  // place and is refused as any cut of a mapped file is.
  bool fit(std::uint64_t size) override {
    if (had_ == 0) return true;
    const std::uint64_t end = had_ > size ? 0 : had_ - 1;
    if (!cut(h_.h, end)) return false;
    had_ = end;
    return true;
  }

  std::size_t write(const std::uint8_t* data, std::size_t n) override {
    const DWORD ask = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(h_.h, data, ask, &written, nullptr)) {
      const DWORD code = ::GetLastError();
      // Want of space, for restart(): the disk is full.
      no_space_ = code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
      return 0;
    }
    no_space_ = false;
    written_ += written;
    return written;
  }

  bool restart() override {
    if (!no_space_ || had_ == 0) return false;
    // Cutting to zero frees the old clusters, where writing over them
    // needed new ones first (a compressed file, clusters shared with a block
    // clone). The file pointer goes back first: the file is cut only when
    // the write can start again at its first byte.
    LARGE_INTEGER start = {};
    if (!::SetFilePointerEx(h_.h, start, nullptr, FILE_BEGIN) || !cut(h_.h, 0)) return false;
    had_ = 0;
    written_ = 0;
    no_space_ = false;
    return true;
  }

  bool close() override {
    // Only a write that failed leaves bytes of a longer file to cut here.
    const bool ended = had_ <= written_ || cut(h_.h, written_);
    return h_.close() && ended;
  }

 private:
  handleguard h_;
  std::uint64_t had_;
  std::uint64_t written_ = 0;
  bool no_space_ = false;  // the last write failed for want of space
};

// Returns true when `name` leads to the open archive `self`: the file is
// in use, and it is the same volume and file number.
bool leads_to(const std::wstring& name, const std::optional<fileid>& self) {
  if (!self) return false;
  handleguard h(::CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (h.h == INVALID_HANDLE_VALUE) return false;
  return same_file(identity_of(h.h), self);
}

// Returns the size of the file that the symbolic link `link` names, or none
// when it names nothing that can be opened (the read then tells why).
std::optional<std::uint64_t> linked_size(const std::wstring& link) {
  handleguard h(::CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (h.h == INVALID_HANDLE_VALUE || !::GetFileSizeEx(h.h, &size)) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Returns the directory part of `path`, up to its last separator or its
// drive prefix ("C:"), which the name of an entry found in it goes after.
std::wstring directory_of(const std::wstring& path) {
  const std::size_t last = path.find_last_of(L"\\/");
  if (last != std::wstring::npos) return path.substr(0, last + 1);
  if (path.size() >= 2 && path[1] == L':') return path.substr(0, 2);
  return L"";
}

class win32disk final : public disk {
 public:
  std::uint64_t file_size(const std::string& path) override {
    const std::wstring name = wide(path);
    WIN32_FIND_DATAW found;
    const HANDLE h = ::FindFirstFileW(name.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) fail(path, ::GetLastError());
    ::FindClose(h);
    // The entry of a symbolic link to a file holds the link's own size, 0:
    // the size is the one of the file it names, which the read opens. (Wine
    // makes no such links, so its tests cannot show one.)
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        found.dwReserved0 == IO_REPARSE_TAG_SYMLINK) {
      if (const auto size = linked_size(directory_of(name) + found.cFileName)) return *size;
    }
    return (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  }

  std::unique_ptr<archive> open(const std::string& path) override {
    handleguard h(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (h.h == INVALID_HANDLE_VALUE) fail(path, ::GetLastError());
    // A pipe has no size and cannot be read twice.
    if (::GetFileType(h.h) == FILE_TYPE_PIPE) {
      auto result = std::make_unique<win32archive>(path, h.h, 0);
      h.release();
      result->read_to_end();
      return result;
    }
    LARGE_INTEGER length;
    if (!::GetFileSizeEx(h.h, &length)) fail(path, ::GetLastError());
    auto result =
        std::make_unique<win32archive>(path, h.h, static_cast<std::uint64_t>(length.QuadPart));
    h.release();
    return result;
  }

  created create(const std::vector<std::string_view>& parts, const archive& open_archive) override {
    if (!plain_on_windows(parts)) return created::refused();
    const std::wstring path = wide(joined(parts, '\\'));
    // An existing file is opened as it is and written over: its identity is
    // compared with the archive's before any byte changes, which holds also
    // where share modes are not enforced. What stands at the name is then
    // judged by the rule that the look of the programs that predict follows
    // too (fileid_win32.h).
    handleguard h(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    const DWORD opened = ::GetLastError();
    if (h.h == INVALID_HANDLE_VALUE) {
      // The open archive shares only reading, so its own name, or another
      // link to it, is refused as in use: tell that apart from a stranger's
      // file in use.
      if (opened == ERROR_SHARING_VIOLATION && leads_to(path, open_archive.identity())) {
        return created::archive_itself();
      }
      return created::refused();
    }
    const DWORD type = ::GetFileType(h.h);
    BY_HANDLE_FILE_INFORMATION info = {};
    const bool existed = opened == ERROR_ALREADY_EXISTS && type == FILE_TYPE_DISK;
    if (existed && !::GetFileInformationByHandle(h.h, &info)) return created::refused();
    if (*win32::stand_of(info.dwFileAttributes, type).refusal != '\0') return created::refused();
    std::uint64_t had = 0;
    if (existed) {
      if (same_file(win32::identity_in(info), open_archive.identity())) {
        return created::archive_itself();
      }
      had = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    }
    auto file = std::make_unique<win32outfile>(h.h, had);
    h.release();
    return created::made(std::move(file));
  }
};

// The part of a console stream's bytes that ends in a character cut short,
// kept until the rest of it arrives.
struct consolestream {
  std::string pending;
};

bool is_console(HANDLE h) {
  DWORD mode;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// The code for a write that the system called a success although it stored
// nothing of what was left. There is no code of the system's own to tell,
// and asking again could repeat it for ever; the text of this one says what
// happened: the device took no more.
constexpr DWORD kStoredNothing = ERROR_WRITE_FAULT;

// The most UTF-16 units handed to one WriteConsoleW: older consoles refuse
// a write that does not fit their shared buffer of 64 KiB.
constexpr DWORD kConsolePiece = 8192;

// A console takes characters, not bytes: the UTF-8 is turned into UTF-16
// by the tool's own conversion, the one that file names take, and written
// with WriteConsoleW. The writer sends only well-formed text, so anything
// else is a failure of the stream. Returns 0, or the code of the failure
// that lost characters.
DWORD write_console(HANDLE h, consolestream& s, const char* data, std::size_t n) {
  s.pending.append(data, n);
  const std::size_t keep = incomplete_tail(s.pending);
  const std::size_t ready = s.pending.size() - keep;
  DWORD failure = 0;
  if (ready > 0) {
    const std::string_view whole(s.pending.data(), ready);
    std::u16string text;
    if (utf8::well_formed(whole)) {
      text = utf8::to_utf16(whole);
    } else {
      failure = ERROR_NO_UNICODE_TRANSLATION;
    }
    const auto* p = reinterpret_cast<const wchar_t*>(text.data());
    DWORD left = static_cast<DWORD>(text.size());
    while (left > 0) {
      DWORD ask = left > kConsolePiece ? kConsolePiece : left;
      // A pair of surrogates stays in one piece.
      if (ask < left && p[ask - 1] >= 0xD800 && p[ask - 1] <= 0xDBFF) --ask;
      DWORD written = 0;
      if (!::WriteConsoleW(h, p, ask, &written, nullptr)) {
        failure = ::GetLastError();
        break;
      }
      if (written == 0) {
        failure = kStoredNothing;
        break;
      }
      p += written;
      left -= written;
    }
  }
  s.pending.erase(0, ready);
  return failure;
}

// Returns true when `h` is a pipe in non-blocking mode (PIPE_NOWAIT).
bool nowait_pipe(HANDLE h) {
  DWORD state = 0;
  return ::GetFileType(h) == FILE_TYPE_PIPE &&
         ::GetNamedPipeHandleStateW(h, &state, nullptr, nullptr, nullptr, nullptr, 0) &&
         (state & PIPE_NOWAIT) != 0;
}

// A file or pipe gets the bytes unchanged: no code page, no line-end
// translation. Returns 0, or the code of the failure that lost bytes.
DWORD write_bytes(HANDLE h, const char* data, std::size_t n) {
  while (n > 0) {
    const DWORD ask = n > MAXDWORD ? MAXDWORD : static_cast<DWORD>(n);
    DWORD written = 0;
    if (!::WriteFile(h, data, ask, &written, nullptr)) return ::GetLastError();
    if (written == 0) {
      // Whoever started the tool made the pipe non-blocking, and its buffer
      // is full: wait a moment for the reader instead of dropping bytes, as
      // the POSIX back end waits out EAGAIN. Windows has no call that waits
      // for room in a pipe.
      if (!nowait_pipe(h)) return kStoredNothing;
      ::Sleep(1);
      continue;
    }
    data += written;
    n -= written;
  }
  return 0;
}

// One of the two text streams as start() found it: the handle, or null when
// there was none to use, and whether it is a console.
struct stdstream {
  HANDLE handle = nullptr;
  bool console = false;
  consolestream state;
};

stdstream out_stream, err_stream;

// The first failure of standard output, or 0.
DWORD out_error = 0;

// Returns the standard handle `which` when it can be written to, or null.
// A handle that is missing, or a value that names nothing in this process,
// is not kept: a file created later could get that very value, and the
// listing would go into it.
HANDLE usable_std_handle(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
  ::SetLastError(NO_ERROR);
  if (::GetFileType(h) == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return nullptr;
  return h;
}

// Writes to `s`, returning 0 or the code of the failure.
DWORD write_stream(stdstream& s, const char* data, std::size_t n) {
  if (s.handle == nullptr) return ERROR_INVALID_HANDLE;
  return s.console ? write_console(s.handle, s.state, data, n) : write_bytes(s.handle, data, n);
}

}  // namespace

std::vector<std::string> arguments(int, char**) {
  // The run time's argv went through a code page; the wide command line
  // holds what was typed.
  const wchar_t* line = ::GetCommandLineW();
  const std::vector<std::u16string> parts =
      split_command_line(u16(line, line != nullptr ? std::wcslen(line) : 0));
  std::vector<std::string> result;
  result.reserve(parts.empty() ? 1 : parts.size());
  result.push_back(parts.empty() ? std::string() : utf8::from_utf16(parts[0]));
  for (std::size_t i = 1; i < parts.size(); ++i) result.push_back(utf8::from_utf16(parts[i]));
  return result;
}

std::string program_path(const std::string& started) {
  std::string path = module_path();
  return path.empty() ? started : path;
}

disk& system_disk() {
  static win32disk the_disk;
  return the_disk;
}

void start() {
  // A path on a drive with no medium fails with the system's text instead
  // of a dialog box that the console would wait on for ever. (Wine shows no
  // such box, so its tests cannot show the difference.)
  ::SetErrorMode(::GetErrorMode() | SEM_FAILCRITICALERRORS);
  // Nothing is reopened: the standard handles are not the lowest free
  // numbers, as descriptors 0 to 2 are on POSIX. An unusable one is dropped
  // instead, so that its value is never written to even if a file created
  // later gets it.
  out_stream.handle = usable_std_handle(STD_OUTPUT_HANDLE);
  out_stream.console = is_console(out_stream.handle);
  if (out_stream.handle == nullptr) out_error = ERROR_INVALID_HANDLE;
  err_stream.handle = usable_std_handle(STD_ERROR_HANDLE);
  err_stream.console = is_console(err_stream.handle);
}

bool is_terminal(stream s) { return (s == stream::out ? out_stream : err_stream).console; }

void write_out(const char* data, std::size_t n) {
  if (out_error == 0) out_error = write_stream(out_stream, data, n);
}

void write_out_bytes(const char* data, std::size_t n) {
  // WriteFile passes bytes to a console as they are; WriteConsoleW would
  // want them to be text.
  if (out_error != 0) return;
  out_error =
      out_stream.handle == nullptr ? ERROR_INVALID_HANDLE : write_bytes(out_stream.handle, data, n);
}

std::string_view line_end() { return "\r\n"; }

void write_err(const char* data, std::size_t n) {
  // Nowhere is left to report a failing standard error.
  static_cast<void>(write_stream(err_stream, data, n));
}

delivery out_delivery() {
  switch (out_error) {
    case 0:
      return {};
    // The reading end of a pipe was closed: the first is what Windows
    // reports, the others what Wine does.
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return {delivery::state::reader_gone, ""};
    default:
      return {delivery::state::lost, system_text(out_error, {})};
  }
}

}  // namespace tamsel::platform
