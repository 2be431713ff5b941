// Running the tool under test as a child process, in a given directory, with
// its standard output and standard error captured byte for byte.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tamsel::testkit {

struct result {
  std::string out;
  std::string err;
  int status = -1;  // exit status, or -1 when the child did not exit
  int signal = 0;   // the signal that ended the child, if one did
  // The child's peak resident memory, in bytes, as the system counted it.
  unsigned long long peak_memory = 0;
};

// What the child is started under: its resource limits and what its
// standard output is.
struct conditions {
  // When non-zero, the largest file the child may write (RLIMIT_FSIZE). The
  // child starts with SIGXFSZ and SIGPIPE at their defaults, which end a
  // process that does not see to them.
  unsigned long long file_size = 0;
  // When non-zero, the most address space the child may use (RLIMIT_AS).
  unsigned long long address_space = 0;
  // Gives the child a terminal (a pseudo-terminal in raw mode, so that it
  // passes bytes unchanged) as its standard output.
  bool terminal_out = false;
  // Sends the child's standard error into its standard output, as `2>&1`
  // does: result::out then holds both in the order they were written, and
  // result::err stays empty.
  bool merge_err = false;
  // Standard output closed at start (`>&-`).
  bool closed_out = false;
  // When not empty, standard output is this file (such as /dev/full), and
  // result::out stays empty.
  std::string out_file = {};
  // Standard output is a pipe whose reading end was closed before the child
  // started: every write to it fails as a reader that went away.
  bool reader_gone = false;
  // Standard output is a non-blocking pipe that is read slowly, a few KiB at
  // a time with pauses, so that the child's writes would block.
  bool slow_nonblocking = false;
  // When not empty, the child cannot write outside this directory: it runs
  // in a private mount namespace in which every other mount is read-only
  // (as root, or in a user namespace of its own). Where the system allows
  // neither it runs as it is, and only the caller's check of what appeared
  // outside stands.
  std::string confined_to = {};
};

// Runs `argv` (argv[0] is looked up on PATH when it has no '/') in `cwd`,
// with standard input empty and the "NAME=value" settings of `environment`
// added to its environment.
result run_process(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                   const conditions& lim = {}, const std::vector<std::string>& environment = {});

// Runs `start` (a program started under the address-space limit it is
// given) under every limit from the least in which it gets past the
// system's loader and the C library's start-up (64 KiB steps from 1 MiB)
// up to `above` bytes more, in 4 KiB steps, and hands each limit and
// result to `judge`. Returns false when it never got that far under
// 256 MiB.
bool sweep_start_up(const std::function<result(unsigned long long space)>& start,
                    unsigned long long above,
                    const std::function<void(unsigned long long space, const result& r)>& judge);

// Returns true when a program run through `emulator` (its words as one
// string, as words() takes them) may be confined (conditions::confined_to):
// natively or under qemu-user. Wine writes to its prefix and valgrind to the
// temporary directory, so under them a run is not confined.
bool confinable(const std::string& emulator);

// Returns the environment variable `name`, or `fallback` when it is unset or
// empty: how the tests take their settings.
std::string env_or(const char* name, const std::string& fallback);

// Returns the words of a command given as one string with ';' between them,
// as CMake writes a list ("qemu-s390x;-L;/usr/s390x-linux-gnu"); none for
// an empty string.
std::vector<std::string> words(const std::string& list);

// Returns true when `program` is found on PATH.
bool on_path(const std::string& program);

}  // namespace tamsel::testkit
