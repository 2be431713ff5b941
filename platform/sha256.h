// SHA-256 as the system computes it: libcrypto on POSIX, CNG on Windows.
// Only tamsel-list links it; the tool itself needs none. Its library is
// declared with the others of platform/ (platform/CMakeLists.txt), but
// whether the system has libcrypto is found out by tamsel-list's build
// (lister/CMakeLists.txt), which leaves the program out without it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamsel::platform {

class sha256 {
 public:
  using digest = std::array<std::uint8_t, 32>;

  // Starts a hash. Raises Exception when the system has no SHA-256.
  sha256();
  ~sha256();
  sha256(const sha256&) = delete;
  sha256& operator=(const sha256&) = delete;

  // Adds `n` bytes.
  void add(const std::uint8_t* data, std::size_t n);

  // Returns the digest of the bytes added. Requires: called once, last.
  digest finish();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace tamsel::platform
