/*
 * Wraps OpenSSL's digest and random calls: a hash object is initialised when constructed, takes
 * any number of update() calls and is read once by finish(), and the one-shot functions run that
 * same sequence over one buffer.
 */
#include "client/base/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "client/base/text.h"

namespace base {

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr);
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t size) {
  EVP_DigestUpdate(context_->md, data, size);
}

// OpenSSL permits no further update or final on the context after this without a new init, so one
// object gives one digest.
std::array<std::uint8_t, 32> Sha256::finish() {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(context_->md, digest.data(), &length);
  return digest;
}

std::string Sha256::finish_hex() {
  return to_hex(finish());
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string sha256_hex(std::string_view bytes) {
  return to_hex(sha256(bytes));
}

Result<std::string> random_bytes(std::size_t count) {
  std::string out(count, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
    return Error("the system's random source failed");
  }
  return out;
}

}  // namespace base
