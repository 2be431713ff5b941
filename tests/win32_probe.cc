// A helper for the end-to-end cases against the Windows build: asks the
// system in use (Windows, or Wine) for its own text of an error code, so
// that the expected "catch" lines never hard-code one system's wording.
//
//   win32_probe message <code>   prints FormatMessageW's text for <code> in
//                                the user's language, as UTF-8, without its
//                                line end
//   win32_probe nowait <ms> <command line>
//                                runs the command line with its standard
//                                output on a pipe in non-blocking mode
//                                (PIPE_NOWAIT), reads nothing for <ms>
//                                milliseconds, then all of it; prints what
//                                it read and exits with the child's status
//   win32_probe mapped <file> <command line>
//                                maps <file> whole for reading, as a viewer,
//                                an indexer or a virus scanner may, keeps
//                                only the view (its own handle to the file
//                                is closed), runs the command line while the
//                                view is held and exits with the child's
//                                status, or 4 when the view's bytes changed
//                                under it
//   win32_probe held <file> <command line>
//                                keeps <file> open for reading, shared with
//                                readers only (as an editor or a running
//                                program does), runs the command line while
//                                it is held and exits with the child's
//                                status
//   win32_probe upcase           prints, one "XXXX YYYY" line each, every
//                                UTF-16 unit that the system's ordinal
//                                comparison without case takes for another
//                                (RtlUpcaseUnicodeChar, which
//                                CompareStringOrdinal folds by), in hex;
//                                exits 1 when CompareStringOrdinal does not
//                                take a unit and its upper case as equal
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void put(const std::string& bytes) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()),
              &written, nullptr);
}

std::string message(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0) return "";
  DWORD length = n;
  while (length > 0 && (text[length - 1] == L'\r' || text[length - 1] == L'\n')) --length;
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                        nullptr);
  ::LocalFree(text);
  return out;
}

// The command line after the first `skip` arguments, as typed.
const wchar_t* rest_of_command_line(int skip) {
  const wchar_t* p = ::GetCommandLineW();
  for (int i = 0; i < skip; ++i) {
    bool quoted = false;
    while (*p != L'\0' && (quoted || (*p != L' ' && *p != L'\t'))) {
      if (*p == L'"') quoted = !quoted;
      ++p;
    }
    while (*p == L' ' || *p == L'\t') ++p;
  }
  return p;
}

int nowait(DWORD pause_ms, const wchar_t* command) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return 125;
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  if (!::SetNamedPipeHandleState(write_end, &mode, nullptr, nullptr)) return 125;
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = write_end;
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line(command);
  PROCESS_INFORMATION child = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &child)) {
    return 126;
  }
  ::CloseHandle(write_end);
  ::Sleep(pause_ms);
  std::string got;
  char buffer[4096];
  DWORD n = 0;
  while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(child.hProcess, &status);
  put(got);
  return static_cast<int>(status);
}

// Runs `command` with this process's standard handles and returns its exit
// status, or 126 when it cannot be started.
int run(const wchar_t* command) {
  STARTUPINFOW start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  start.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  start.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  std::wstring line(command);
  PROCESS_INFORMATION child = {};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start,
                        &child)) {
    return 126;
  }
  ::WaitForSingleObject(child.hProcess, INFINITE);
  DWORD status = 1;
  ::GetExitCodeProcess(child.hProcess, &status);
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  return static_cast<int>(status);
}

int mapped(const char* file, const wchar_t* command) {
  const HANDLE f =
      ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 125;
  LARGE_INTEGER size;
  const HANDLE mapping = ::GetFileSizeEx(f, &size) && size.QuadPart > 0
                             ? ::CreateFileMappingW(f, nullptr, PAGE_READONLY, 0, 0, nullptr)
                             : nullptr;
  ::CloseHandle(f);
  if (mapping == nullptr) return 125;
  const auto* view = static_cast<const char*>(::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
  if (view == nullptr) return 125;
  const auto length = static_cast<std::size_t>(size.QuadPart);
  const std::string before(view, length);
  const int status = run(command);
  const bool same = std::string(view, length) == before;
  ::UnmapViewOfFile(view);
  ::CloseHandle(mapping);
  return same ? status : 4;
}

int held(const char* file, const wchar_t* command) {
  const HANDLE f = ::CreateFileA(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return 125;
  const int status = run(command);
  ::CloseHandle(f);
  return status;
}

// The system's own upper case of every UTF-16 unit: the table that
// scripts/make-upcase-table.py turns into the name rules' table.
int upcase() {
  using upcasefn = WCHAR(WINAPI*)(WCHAR);
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto up = reinterpret_cast<upcasefn>(
      reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlUpcaseUnicodeChar")));
  if (up == nullptr) return 125;
  int status = 0;
  std::string lines;
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    const auto unit = static_cast<WCHAR>(u);
    const WCHAR upper = up(unit);
    if (::CompareStringOrdinal(&unit, 1, &upper, 1, TRUE) != CSTR_EQUAL) status = 1;
    if (upper == unit) continue;
    char line[16];
    std::snprintf(line, sizeof line, "%04X %04X\n", u, static_cast<unsigned>(upper));
    lines += line;
  }
  put(lines);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "nowait") == 0) {
    return nowait(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)), rest_of_command_line(3));
  }
  if (argc >= 4 && std::strcmp(argv[1], "mapped") == 0) {
    return mapped(argv[2], rest_of_command_line(3));
  }
  if (argc >= 4 && std::strcmp(argv[1], "held") == 0) {
    return held(argv[2], rest_of_command_line(3));
  }
  if (argc == 3 && std::strcmp(argv[1], "message") == 0) {
    const std::string text = message(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (text.empty()) return 1;
    put(text);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "upcase") == 0) return upcase();
  put("usage: win32_probe message <code> | nowait <ms> <command line> | upcase |"
      " mapped <file> <command line> | held <file> <command line>\n");
  return 2;
}
