// What the platform tells of the running program, and what its disk does
// with entry files and pipes, on the system at hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "common/errors.h"
#include "platform/console.h"
#include "platform/disk.h"
#include "platform/joined.h"
#include "testkit/fakes.h"
#include "testkit/tempdir.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace tamsel {
namespace {

namespace fs = std::filesystem;

// The usage line's promise: the full path of the executable that runs,
// however it was started, never the name it was started as.
TEST(Platform, ProgramPathIsTheRunningExecutablesFullPath) {
  const std::string path = platform::program_path("started-as");
  ASSERT_NE(path, "started-as");
  const fs::path p(path);
  EXPECT_TRUE(p.is_absolute()) << path;
  EXPECT_TRUE(fs::is_regular_file(p)) << path;
  EXPECT_EQ(p.stem().string(), "unit_tests") << path;
}

// The directory of a path, ended by its separator, under each system's
// separators: a look at a missing name asks this directory about it.
TEST(Platform, ParentOfEndsAtTheLastSeparator) {
  struct row {
    const char* path;
    const char* separators;
    const char* parent;
  } rows[] = {
      {"NAME", "/", ""},
      {"DIR/NAME", "/", "DIR/"},
      {"A/B/NAME", "/", "A/B/"},
      {"/NAME", "/", "/"},
      {"DIR/", "/", "DIR/"},
      {"DIR\\NAME", "/", ""},
      {"DIR\\NAME", "\\/", "DIR\\"},
      {"A/B\\NAME", "\\/", "A/B\\"},
      {"A\\B/NAME", "\\/", "A\\B/"},
      {"", "/", ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.path);
    EXPECT_EQ(platform::parent_of(r.path, r.separators), r.parent);
  }
}

// An archive in memory that gives the identity of a file on the disk, as an
// open archive would where nothing keeps others from opening its file.
class knownas : public testkit::memoryarchive {
 public:
  explicit knownas(std::optional<platform::fileid> id) : memoryarchive("MZ"), id_(id) {}
  std::optional<platform::fileid> identity() const override { return id_; }

 private:
  std::optional<platform::fileid> id_;
};

// A name that leads to the open archive is told apart by its identity also
// when the open for writing succeeds (where share modes are not enforced,
// or not at all): nothing is written, and the caller hears of it. Another
// existing file is opened as an entry file.
TEST(Platform, NameOfTheOpenArchiveIsFoundAlsoWhenItsOpenSucceeds) {
  testkit::tempdir dir;
  const testkit::inside there(dir.path());
  testkit::write_file("GAME.EXE", "the archive");
  testkit::write_file("OTHER.BIN", "another file");
  platform::disk& disk = platform::system_disk();
  const std::unique_ptr<platform::archive> real = disk.open("GAME.EXE");
  const std::optional<platform::fileid> id = real->identity();
  ASSERT_TRUE(id);
  real->close();
  const knownas archive(id);

  const platform::created self = disk.create({"GAME.EXE"}, archive);
  EXPECT_TRUE(self.leads_to_archive);
  EXPECT_FALSE(self.file);
  EXPECT_EQ(testkit::read_file("GAME.EXE"), "the archive");

  const platform::created other = disk.create({"OTHER.BIN"}, archive);
  EXPECT_FALSE(other.leads_to_archive);
  ASSERT_TRUE(other.file);
  EXPECT_TRUE(other.file->close());
  EXPECT_EQ(testkit::read_file("OTHER.BIN"), "");
}

#ifdef _WIN32

// While an entry file is written no one else can open it, to read, write
// or delete it; once it is closed they can.
TEST(Platform, EntryFileIsUnsharedWhileItIsWritten) {
  testkit::tempdir dir;
  const testkit::inside there(dir.path());
  const testkit::memoryarchive archive("MZ");
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over an existing file" : "a new file");
    if (existing) testkit::write_file("X.BIN", "old bytes");
    platform::created c = platform::system_disk().create({"X.BIN"}, archive);
    ASSERT_TRUE(c.file);
    const std::uint8_t bytes[] = {'n', 'e', 'w'};
    EXPECT_EQ(c.file->write(bytes, 3), 3u);
    auto second_open = [](DWORD access) {
      return ::CreateFileW(L"X.BIN", access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    const struct {
      const char* what;
      DWORD access;
    } opens[] = {{"to read", GENERIC_READ}, {"to write", GENERIC_WRITE}, {"to delete", DELETE}};
    for (const auto& o : opens) {
      SCOPED_TRACE(o.what);
      const HANDLE h = second_open(o.access);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      if (h != INVALID_HANDLE_VALUE) {
        ::CloseHandle(h);
      } else {
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
      }
    }
    EXPECT_TRUE(c.file->close());
    const HANDLE h = second_open(GENERIC_READ);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << ::GetLastError();
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
    EXPECT_EQ(testkit::read_file("X.BIN"), "new");
  }
}

// The server end of a named pipe and what it sends.
struct pipewriter {
  HANDLE pipe;
  std::string bytes;
};

DWORD WINAPI write_and_close(void* context) {
  const auto* w = static_cast<const pipewriter*>(context);
  if (!::ConnectNamedPipe(w->pipe, nullptr) && ::GetLastError() != ERROR_PIPE_CONNECTED) {
    ::CloseHandle(w->pipe);
    return 1;
  }
  std::size_t at = 0;
  while (at < w->bytes.size()) {
    DWORD written = 0;
    const DWORD ask = static_cast<DWORD>(std::min<std::size_t>(w->bytes.size() - at, 10000));
    if (!::WriteFile(w->pipe, w->bytes.data() + at, ask, &written, nullptr)) break;
    at += written;
  }
  // Waits until the reader has taken every byte, then closes this end.
  ::FlushFileBuffers(w->pipe);
  ::CloseHandle(w->pipe);
  return at == w->bytes.size() ? 0 : 1;
}

// The writer of a named pipe sends its bytes and closes its end: the
// reader's next read fails as a broken pipe, which is the end of the
// archive's bytes, not a failure.
TEST(Platform, PipeEndsWhereItsWriterClosedIt) {
  const std::string name = "\\\\.\\pipe\\tamsel-test-" + std::to_string(::GetCurrentProcessId());
  const std::wstring wide_name(name.begin(), name.end());
  pipewriter w{::CreateNamedPipeW(wide_name.c_str(), PIPE_ACCESS_OUTBOUND,
                                  PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr),
               std::string(100000, '\0')};
  ASSERT_NE(w.pipe, INVALID_HANDLE_VALUE) << ::GetLastError();
  for (std::size_t i = 0; i < w.bytes.size(); ++i) w.bytes[i] = static_cast<char>('a' + i % 26);
  const HANDLE writer = ::CreateThread(nullptr, 0, write_and_close, &w, 0, nullptr);
  ASSERT_NE(writer, nullptr);
  // No ASSERT before the writer is joined: it uses `w`.
  try {
    const std::unique_ptr<platform::archive> a = platform::system_disk().open(name);
    EXPECT_TRUE(a->piped());
    EXPECT_EQ(a->length(), w.bytes.size());
    std::string got(w.bytes.size(), '\0');
    EXPECT_EQ(a->read(0, reinterpret_cast<std::uint8_t*>(got.data()), got.size()), got.size());
    EXPECT_EQ(got, w.bytes);
    a->close();
  } catch (const Exception& e) {
    ADD_FAILURE() << "the pipe's end was taken for a failure: " << e.message();
  }
  ::WaitForSingleObject(writer, INFINITE);
  DWORD status = 1;
  ::GetExitCodeThread(writer, &status);
  ::CloseHandle(writer);
  EXPECT_EQ(status, 0u) << "the writer could not send its bytes";
}

#endif  // _WIN32

}  // namespace
}  // namespace tamsel
