// SHA-256 through CNG, the system's cryptography primitives.
#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include "common/errors.h"
#include "platform/sha256.h"

namespace tamsel::platform {
namespace {

// NTSTATUS is signed and its severity sits in the top bits, so warnings and errors are negative
// while success and informational codes pass.
bool ok(NTSTATUS status) { return status >= 0; }

}  // namespace

struct sha256::state {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Also runs when the constructor throws, since state_ is complete by then; the null checks cover
  // a handle that was not obtained. The hash goes before the provider it was created from.
  ~state() {
    if (hash != nullptr) ::BCryptDestroyHash(hash);
    if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

sha256::sha256() : state_(std::make_unique<state>()) {
  if (!ok(::BCryptOpenAlgorithmProvider(&state_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
      !ok(::BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0))) {
    throw Exception("SHA-256 is not available");
  }
}

sha256::~sha256() = default;

void sha256::add(const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    // CNG takes a 32-bit length, so longer input goes in pieces of at most 1 GiB: 2.5 GiB is
    // hashed as 1, 1 and 0.5.
    const ULONG piece = n > 0x40000000 ? 0x40000000 : static_cast<ULONG>(n);
    if (!ok(::BCryptHashData(state_->hash, const_cast<PUCHAR>(data), piece, 0))) {
      throw Exception("SHA-256 failed");
    }
    data += piece;
    n -= piece;
  }
}

sha256::digest sha256::finish() {
  digest d{};
  if (!ok(::BCryptFinishHash(state_->hash, d.data(), static_cast<ULONG>(d.size()), 0))) {
    throw Exception("SHA-256 failed");
  }
  return d;
}

}  // namespace tamsel::platform
