// The tool under test for the end-to-end cases, and what its system says.
//
// The tool is TAMSEL_COMMAND (default: this build's tool), run through
// TAMSEL_EMULATOR when that is set (its words separated by ';'); TAMSEL_PLATFORM says which system
// it was built for, which decides the system's own texts. Each defaults to the build's TAMSEL_E2E_*
// setting. For win32 the texts come from the system under test itself: TAMSEL_PROBE (by default
// win32_probe.exe beside the tool) and Wine's winepath.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "testkit/archive_writer.h"
#include "testkit/listing.h"  // what the cases expect the tool to print
#include "testkit/process.h"
#include "testkit_emulator.h"

namespace tamsel::testkit {

namespace fs = std::filesystem;

// The tool under test and what its system says.
struct tool {
  std::string command = env_or("TAMSEL_COMMAND", TAMSEL_DEFAULT_COMMAND);
  std::string emulator = env_or("TAMSEL_EMULATOR", TAMSEL_DEFAULT_EMULATOR);
  std::string platform = env_or("TAMSEL_PLATFORM", TAMSEL_DEFAULT_PLATFORM);
  // Windows only: the helper that prints the system's text for an error
  // code, built beside the tool by the same build.
  std::string probe =
      env_or("TAMSEL_PROBE", *TAMSEL_DEFAULT_PROBE != '\0'
                                 ? TAMSEL_DEFAULT_PROBE
                                 : (fs::path(command).parent_path() / "win32_probe.exe").string());
  // What an emulator of Windows (Wine) needs: no debug chatter on standard
  // error, and UTF-8 as the Unix side's file-name encoding, so that a name
  // beyond ASCII lands as the same bytes as on POSIX.
  std::vector<std::string> emulator_environment =
      platform != "win32" ? std::vector<std::string>{}
                          : std::vector<std::string>{"WINEDEBUG=-all", "LC_ALL=C.UTF-8"};

  bool posix() const { return platform == "posix"; }

  // The tool run under a Wine session of its own (the prefix of the run's,
  // named `name` after it, booted with it: tests/wine_session.sh), for a
  // case that makes its server busy for a long time with tens of thousands
  // of files, so that the other cases' programs do not wait behind it. As
  // it is elsewhere, and where no prefix of the run's is set.
  tool with_own_session(const std::string& name) const {
    tool own = *this;
    const std::string prefix = env_or("WINEPREFIX", "");
    if (win32() && !emulator.empty() && !prefix.empty()) {
      own.emulator_environment.push_back("WINEPREFIX=" + prefix + "-" + name);
    }
    return own;
  }

  // The conditions of a run that cannot write outside `dir` where the
  // system and the emulator allow it (see confinable()).
  conditions confined_to(const fs::path& dir) const {
    conditions lim;
    if (confinable(emulator)) lim.confined_to = dir.string();
    return lim;
  }
  bool win32() const { return platform == "win32"; }

  result run(const fs::path& cwd, const std::vector<std::string>& args,
             const conditions& lim = {}) const {
    return run_as(fs::absolute(command).string(), cwd, args, lim);
  }

  // Runs the tool started as `program`: another spelling of its path, such
  // as a relative one or a symbolic link to it.
  result run_as(const std::string& program, const fs::path& cwd,
                const std::vector<std::string>& args, const conditions& lim = {}) const {
    std::vector<std::string> argv = command_line(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, cwd, lim, emulator_environment);
  }

  // The words that start `program`, a build of the tool: the emulator's,
  // then the program.
  std::vector<std::string> command_line(const std::string& program) const {
    std::vector<std::string> argv = words(emulator);
    argv.push_back(program);
    return argv;
  }

  // The full path the tool reports for itself.
  std::string program_path() const {
    if (posix()) return fs::canonical(command).string();
    // The Windows side's name of the file that the emulator runs.
    if (win32()) return ask({"winepath", "-w", fs::absolute(command).string()});
    ADD_FAILURE() << "no program path known for platform " << platform;
    return "";
  }

  // The system's text for a path that does not exist, and for reading a
  // directory (which Windows refuses as access denied).
  std::string not_found() const { return text(ENOENT, 2 /* ERROR_FILE_NOT_FOUND */); }
  std::string is_directory() const { return text(EISDIR, 5 /* ERROR_ACCESS_DENIED */); }
  // ... and for opening a path with a wildcard in it, taken as typed: no
  // such file on POSIX; on Windows the lookup matches a file but the open
  // refuses the name.
  std::string wildcard_path() const { return text(ENOENT, 123 /* ERROR_INVALID_NAME */); }
  // ... and for a path that goes on through a regular file.
  // (Wine, which these cases run under on the Windows side, refuses such a
  // lookup as a bad name.)
  std::string not_a_directory() const { return text(ENOTDIR, 123 /* ERROR_INVALID_NAME */); }

  // Returns the system's text for an error: `posix_code` as errno on POSIX,
  // `windows_code` as GetLastError's code on Windows.
  std::string text(int posix_code, unsigned long windows_code) const {
    if (posix()) return std::strerror(posix_code);
    if (win32()) return ask({probe, "message", std::to_string(windows_code)});
    ADD_FAILURE() << "no system texts known for platform " << platform;
    return "";
  }

 private:
  // Runs a program of the system under test (through the emulator) and
  // returns its output without the line end.
  std::string ask(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = words(emulator);
    argv.insert(argv.end(), args.begin(), args.end());
    result r = run_process(argv, fs::temp_directory_path(), {}, emulator_environment);
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r')) r.out.pop_back();
    EXPECT_EQ(r.status, 0) << args[0] << " failed: " << r.err;
    EXPECT_FALSE(r.out.empty()) << args[0] << " printed nothing";
    return r.out;
  }
};

inline const tool& under_test() {
  static const tool t;
  return t;
}

inline recipe two_entries() {
  recipe a;
  a.entries = {{"A", "abc"}, {"BC", std::string(300, 'q')}};
  return a;
}

// An archive whose second entry, `name`, replaces the archive itself when it
// is unpacked under that name, with 1.8 MB of entries after it: more than
// one read of the data window, so the rest must come from memory.
inline recipe overwriting_itself(const std::string& name) {
  recipe a;
  a.entries = {{"FIRST.BIN", std::string(50000, 'f')}, {name, "replaced"}};
  for (int i = 0; i < 30; ++i) {
    a.entries.push_back(
        {"AFTER" + std::to_string(i), std::string(60000, static_cast<char>('a' + i))});
  }
  return a;
}

}  // namespace tamsel::testkit
