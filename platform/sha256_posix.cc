// SHA-256 through libcrypto's digest interface.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "common/errors.h"
#include "platform/sha256.h"

namespace tamsel::platform {

struct sha256::state {
  EVP_MD_CTX* context = nullptr;
  ~state() { EVP_MD_CTX_free(context); }
};

sha256::sha256() : state_(std::make_unique<state>()) {
  // The built-in digest needs no configuration: the system's openssl.cnf
  // (or OPENSSL_CONF) is not read, so that a provider it names and this
  // machine lacks, or another distribution's file met by the static
  // build, cannot make SHA-256 unavailable. The first call decides.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    throw Exception("SHA-256 is not available");
  }
}

sha256::~sha256() = default;

void sha256::add(const std::uint8_t* data, std::size_t n) {
  if (n > 0 && EVP_DigestUpdate(state_->context, data, n) != 1) {
    throw Exception("SHA-256 failed");
  }
}

sha256::digest sha256::finish() {
  digest d{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, d.data(), &length) != 1 || length != d.size()) {
    throw Exception("SHA-256 failed");
  }
  return d;
}

}  // namespace tamsel::platform
