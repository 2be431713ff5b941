// A helper for the end-to-end cases against the Windows build: asks the
// system in use (Windows, or Wine) for its own text of an error code, so
// that the expected "catch" lines never hard-code one system's wording.
//
//   win32_probe message <code>   prints FormatMessageW's text for <code> in
//                                the user's language, as UTF-8, without its
//                                line end
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "message") == 0) {
    const std::string text = message(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
    if (text.empty()) return 1;
    put(text);
    return 0;
  }
  put("usage: win32_probe message <code>\n");
  return 2;
}
