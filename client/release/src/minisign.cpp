/*
 * Reads minisign keys and signatures and verifies a message with OpenSSL. A call to verify goes
 * through read_signature, which splits the text into its decoded parts, and then check, which
 * tests the key id, the algorithm, the signature over the message's hash and the signature over
 * the trusted comment. Reading failures carry kUnreadable and verification failures kMismatch, so
 * callers can tell a damaged text from a signature that does not match. Key loading stands apart
 * and returns errors of neither kind.
 */
#include "client/release/src/minisign.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "client/base/base64.h"
#include "client/base/text.h"

namespace release::minisign {

using base::Error;
using base::Result;

const base::ErrorKind kUnreadable{"minisign signature unreadable"};
const base::ErrorKind kMismatch{"minisign signature mismatch"};

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// The two markers differ only in the case of the second letter, so they must be compared exactly.
// "Ed" also marks the algorithm in a public key, where it says nothing about prehashing.
constexpr std::string_view kPrehashed = "ED";
constexpr std::string_view kLegacy = "Ed";
// 42 bytes are 14 groups of three, and each group becomes four base64 characters: 56, with no
// padding.
constexpr std::size_t kKeyLineChars = 56;
constexpr std::size_t kKeyBytes = 42;        // algorithm, key id, Ed25519 key
constexpr std::size_t kSignatureBytes = 74;  // algorithm, key id, Ed25519 signature
constexpr std::size_t kEd25519Signature = 64;

struct Signature {
  std::string algorithm;  // 2 bytes
  KeyId key_id{};
  std::string signature;  // 64 bytes
  std::string trusted_comment;
  std::string global_signature;  // as decoded; only a 64-byte one can verify
};

// Lines split at line feeds, a carriage return before a line feed dropped; the empty piece after
// a final line feed is no line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != text.npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (lf == text.npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

Error unreadable(std::string text) {
  return Error(std::move(text)).with_kind(kUnreadable);
}

Error mismatch(std::string text) {
  return Error(std::move(text)).with_kind(kMismatch);
}

// Checks the presence of all four lines before the content of any, so a text cut short is reported
// by its first missing line even when an earlier line is malformed. Lines after the fourth are not
// looked at.
Result<Signature> read_signature(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  static constexpr std::array<std::string_view, 4> kMissing = {
      "Missing untrusted comment", "Missing signature", "Missing trusted comment",
      "Missing global signature"};
  for (std::size_t i = 0; i < kMissing.size(); ++i) {
    if (lines.size() <= i) return unreadable(std::string(kMissing[i]));
  }
  if (!lines[0].starts_with(kUntrustedPrefix))
    return unreadable("Untrusted comment must start with: untrusted comment: ");

  const std::optional<std::string> bin = base::base64_decode(base::trim_ascii_space(lines[1]));
  if (!bin) return unreadable("Signature line is not valid base64");
  // Guards the fixed offsets used below: 2 bytes of algorithm, 8 of key id and 64 of signature
  // make 74.
  if (bin->size() < kSignatureBytes)
    return unreadable(
        fmt::format("Signature line holds {} bytes, fewer than {}", bin->size(), kSignatureBytes));
  if (!lines[2].starts_with(kTrustedPrefix))
    return unreadable("Trusted comment should start with: trusted comment: ");

  Signature sig;
  sig.algorithm = bin->substr(0, 2);
  // The legacy marker is accepted at this stage so that check can refuse it as a mismatch, after
  // comparing key ids. Refusing it here would change the error's kind.
  if (sig.algorithm != kPrehashed && sig.algorithm != kLegacy)
    return unreadable("Unsupported signature algorithm");
  std::memcpy(sig.key_id.data(), bin->data() + 2, sig.key_id.size());
  sig.signature = bin->substr(2 + sig.key_id.size(), kEd25519Signature);
  // The trimmed comment is what the global signature is verified against and what verify returns,
  // so the text handed out is exactly the text that was checked.
  sig.trusted_comment = std::string(base::trim_ascii_space(lines[2].substr(kTrustedPrefix.size())));

  std::optional<std::string> global = base::base64_decode(base::trim_ascii_space(lines[3]));
  if (!global) return unreadable("Global signature line is not valid base64");
  // A wrong length is not an error yet. ed25519_verify turns it down later, which makes it a
  // kMismatch and not a kUnreadable.
  sig.global_signature = std::move(*global);
  return sig;
}

// Gives false for a refused signature and for an OpenSSL failure alike. Both objects are created
// before either is tested, and both free functions accept null, so a single exit releases whatever
// was made.
bool ed25519_verify(const PublicKey& key, std::string_view signature, std::string_view message) {
  if (signature.size() != kEd25519Signature) return false;
  EVP_PKEY* pkey =
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size());
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      pkey != nullptr && ctx != nullptr &&
      EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  // A refused signature leaves its reason on this thread's OpenSSL error queue, where the TLS
  // code of a later download would find it.
  if (!ok) ERR_clear_error();
  return ok;
}

// Returns raw bytes, not hex, because these bytes are themselves the message that a prehashed
// signature signs. The buffer starts at OpenSSL's largest digest size and is cut to the length
// reported.
std::string blake2b512(std::string_view message) {
  std::string digest(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()),
             &length, EVP_blake2b512(), nullptr);
  digest.resize(length);
  return digest;
}

// The order decides which error is seen: a signature by another key is reported with both ids,
// instead of as a bare verification failure.
Result<void> check(const PublicKey& key, const Signature& sig, std::string_view message) {
  if (sig.key_id != key.key_id)
    return mismatch(fmt::format("Signature key id: {} is different from public key: {}",
                                key_id_text(sig.key_id), key_id_text(key.key_id)));
  if (sig.algorithm == kLegacy) return mismatch("Legacy signatures are not accepted");
  if (!ed25519_verify(key, sig.signature, blake2b512(message)))
    return mismatch("Signature verification failed");
  // The global signature covers the 64 signature bytes followed directly by the comment. An edited
  // comment, or one moved over from another signature by the same key, therefore fails here.
  if (!ed25519_verify(key, sig.global_signature, sig.signature + sig.trusted_comment))
    return mismatch("Comment signature verification failed");
  return base::ok();
}

}  // namespace

std::string key_id_text(const KeyId& id) {
  std::uint64_t n = 0;
  // Runs from the last byte to the first, so id[0] ends up lowest: the bytes 01 02 followed by six
  // zeros print as 0000000000000201. Testing i before decrementing it lets the unsigned index stop
  // at zero.
  for (std::size_t i = id.size(); i-- > 0;) n = (n << 8) | id[i];
  return fmt::format("{:016X}", n);
}

// The length is measured after trimming, so a line end or spaces around the key do no harm. The
// decoded size is checked before the copies below, which read all 42 bytes.
Result<PublicKey> PublicKey::from_base64(std::string_view line) {
  line = base::trim_ascii_space(line);
  if (line.size() != kKeyLineChars)
    return Error(
        fmt::format("Public key line holds {} characters, not {}", line.size(), kKeyLineChars));
  const std::optional<std::string> bin = base::base64_decode(line);
  if (!bin || bin->size() != kKeyBytes) return Error("Public key line is not valid base64");
  if (bin->compare(0, 2, kLegacy) != 0) return Error("Unsupported key algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), bin->data() + 2, key.key_id.size());
  std::memcpy(key.key.data(), bin->data() + 2 + key.key_id.size(), key.key.size());
  return key;
}

// The first line has to be there but its text is not examined, unlike the comment lines of a
// signature.
Result<PublicKey> PublicKey::parse(std::string_view text) {
  const std::vector<std::string_view> lines = split_lines(text);
  if (lines.empty()) return Error("Missing untrusted comment");
  if (lines.size() < 2) return Error("Missing public key");
  return from_base64(lines[1]);
}

Result<std::string> verify(const PublicKey& key, std::string_view signature_text,
                           std::string_view message) {
  ASSIGN_OR_RETURN(Signature sig, read_signature(signature_text));
  RETURN_IF_ERROR(check(key, sig, message));
  // Reached only once both signatures have verified, so no caller gets a comment from a signature
  // that failed.
  return std::move(sig.trusted_comment);
}

}  // namespace release::minisign
