/*
 * Makes Ed25519 keys and signatures with OpenSSL and lays them out in minisign's text formats. A
 * SigningKey is either generated or rebuilt from the seed that read_minisign_secret_key()
 * extracts. sign_parts() then fills a SignatureParts with raw bytes, and Base64 is applied only
 * when its text is put together, so a test can alter a single piece in between.
 */
#include "tests/support/signing.h"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "client/base/base64.h"
#include "client/base/crypto.h"

namespace test {

namespace {

// Returns the raw 64-byte digest, not hex; this is what gets signed in the prehashed form.
std::string blake2b512(std::string_view message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), digest, &length, EVP_blake2b512(), nullptr);
  return std::string(reinterpret_cast<char*>(digest), length);
}

}  // namespace

struct SigningKey::Key {
  EVP_PKEY* pkey = nullptr;
};

// The decoded line is 2 bytes of algorithm, 8 of key id and 64 of signature: 74 bytes, or 100
// Base64 characters.
std::string SignatureParts::signature_line() const {
  return base::base64_encode(algorithm + key_id + signature);
}

std::string SignatureParts::global_signature_line() const {
  return base::base64_encode(global_signature);
}

std::string SignatureParts::text() const {
  return untrusted_comment + "\n" + signature_line() + "\ntrusted comment: " + trusted_comment +
         "\n" + global_signature_line() + "\n";
}

SigningKey::SigningKey() : key_(new Key) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (ctx == nullptr || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_->pkey) != 1)
    ADD_FAILURE() << "Ed25519 key generation failed";
  EVP_PKEY_CTX_free(ctx);
  public_key_.resize(32);
  // OpenSSL reads the buffer size from this variable and writes the key's length back to it.
  std::size_t length = public_key_.size();
  EVP_PKEY_get_raw_public_key(key_->pkey, reinterpret_cast<unsigned char*>(public_key_.data()),
                              &length);
  auto id = base::random_bytes(8);
  if (!id.ok()) ADD_FAILURE() << id.error().chain();
  // If no random bytes come, the test has already failed; the fixed id merely keeps the length at
  // 8.
  key_id_ = id.ok() ? *id : std::string(8, '\x01');
}

namespace {

// The layout of minisign's secret key record: algorithm, key derivation, checksum algorithm,
// salt and the derivation's limits, then the key id and the Ed25519 secret key (seed and
// public key), then a checksum.
constexpr std::size_t kSecretRecordBytes = 158;
// Each offset follows from the fields before it: 2 + 2 + 2 + 32 + 8 + 8 = 54 for the key id, then
// 8 more bytes to the seed and 32 more to the public key.
constexpr std::size_t kKeyIdAt = 54;
constexpr std::size_t kSeedAt = 62;
constexpr std::size_t kPublicAt = 94;

EVP_PKEY* key_from_seed(std::string_view seed) {
  return EVP_PKEY_new_raw_private_key(
      EVP_PKEY_ED25519, nullptr, reinterpret_cast<const unsigned char*>(seed.data()), seed.size());
}

std::string raw_public_key(EVP_PKEY* pkey) {
  std::string out(32, '\0');
  std::size_t length = out.size();
  EVP_PKEY_get_raw_public_key(pkey, reinterpret_cast<unsigned char*>(out.data()), &length);
  return out;
}

}  // namespace

base::Result<SecretKeyParts> read_minisign_secret_key(std::string_view file_text) {
  const std::size_t first_end = file_text.find('\n');
  if (first_end == std::string_view::npos) return base::Error("no key line after the comment");
  std::string_view line = file_text.substr(first_end + 1);
  // When no line feed follows, find gives npos and substr keeps the whole rest, so the final line
  // break is optional.
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto record = base::base64_decode(line);
  if (!record || record->size() != kSecretRecordBytes || record->compare(0, 2, "Ed") != 0) {
    return base::Error("not a minisign secret key");
  }
  // Bytes 2 and 3 name the key derivation; two zero bytes mean that none was used and the seed is
  // stored in the clear.
  if (record->compare(2, 2, std::string(2, '\0')) != 0) {
    return base::Error("the secret key is protected by a password");
  }
  SecretKeyParts parts{record->substr(kKeyIdAt, 8), record->substr(kSeedAt, 32)};
  // The record carries the public half as well: a seed that does not give it is damaged.
  EVP_PKEY* pkey = key_from_seed(parts.seed);
  // The null check must come first, as raw_public_key needs a real key. EVP_PKEY_free accepts
  // null, so both outcomes share the cleanup.
  const bool whole = pkey != nullptr && raw_public_key(pkey) == record->substr(kPublicAt, 32);
  EVP_PKEY_free(pkey);
  if (!whole) return base::Error("the secret key is damaged");
  return parts;
}

SigningKey::SigningKey(const SecretKeyParts& secret) : key_(new Key) {
  key_->pkey = key_from_seed(secret.seed);
  if (key_->pkey == nullptr) ADD_FAILURE() << "not an Ed25519 seed";
  // Without a key the public half becomes 32 zero bytes, which keeps the key line at its normal
  // length after the failure is reported.
  public_key_ = key_->pkey != nullptr ? raw_public_key(key_->pkey) : std::string(32, '\0');
  key_id_ = secret.key_id;
}

SigningKey::~SigningKey() {
  EVP_PKEY_free(key_->pkey);
  delete key_;
}

std::string SigningKey::public_key_line() const {
  // 2 + 8 + 32 = 42 bytes, which encode to 56 characters without padding.
  return base::base64_encode("Ed" + key_id_ + public_key_);
}

std::string SigningKey::public_key_file() const {
  return "untrusted comment: minisign public key made for a test\n" + public_key_line() + "\n";
}

std::string SigningKey::ed25519(std::string_view bytes) const {
  std::string sig(64, '\0');
  std::size_t length = sig.size();
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Ed25519 hashes internally, so no digest is named here, and the message has to be passed in one
  // call rather than in updates.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_->pkey) != 1 ||
      EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &length,
                     reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1)
    ADD_FAILURE() << "Ed25519 signing failed";
  EVP_MD_CTX_free(ctx);
  return sig;
}

SignatureParts SigningKey::sign_parts(std::string_view message, std::string_view trusted_comment,
                                      bool legacy) const {
  SignatureParts parts;
  parts.algorithm = legacy ? "Ed" : "ED";
  parts.key_id = key_id_;
  // The legacy form signs the message itself, the other its digest. The algorithm letters above
  // must agree with this choice, since they tell a verifier which one to check.
  parts.signature = ed25519(legacy ? std::string(message) : blake2b512(message));
  parts.trusted_comment = std::string(trusted_comment);
  // Covers the raw 64 signature bytes followed by the comment text, without the "trusted comment:
  // " prefix. Changing either one afterwards makes this signature invalid.
  parts.global_signature = ed25519(parts.signature + parts.trusted_comment);
  return parts;
}

// Adds a carriage return without looking at what precedes the line feed, so text that already has
// "\r\n" ends up with "\r\r\n".
std::string with_crlf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Looks in fixed folders in this order and ignores PATH; a file that is not executable is passed
// over.
std::optional<std::filesystem::path> minisign_tool() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    const std::filesystem::path p = std::filesystem::path(dir) / "minisign";
    if (::access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

}  // namespace test
