#pragma once

// Minisign keys and signatures made at test time, in every form the tests need. The private
// key lives only in memory for the life of the object.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/result.h"

namespace test {

// The pieces of a Minisign signature file; tests change them to make broken signatures, then
// put them together with text().
struct SignatureParts {
  std::string untrusted_comment = "untrusted comment: signature from minisign secret key";
  std::string algorithm = "ED";  // "ED" prehashed, "Ed" legacy
  std::string key_id;            // 8 bytes
  std::string signature;         // 64 bytes
  std::string trusted_comment;   // the text after "trusted comment: "
  std::string global_signature;  // 64 bytes over the signature and the trusted comment

  // Four lines, each ended by a line feed.
  std::string text() const;
  // The base64 lines 2 and 4 as text() writes them.
  std::string signature_line() const;
  std::string global_signature_line() const;
};

inline constexpr std::string_view kTrustedComment = "timestamp:1718000000\tfile:stable.json";

// The key id and Ed25519 seed of a minisign secret key.
struct SecretKeyParts {
  std::string key_id;  // 8 bytes
  std::string seed;    // 32 bytes
};

// Reads a minisign secret key file made without a password (`minisign -G -W`): its comment
// line, then the Base64 line of the key record.
base::Result<SecretKeyParts> read_minisign_secret_key(std::string_view file_text);

class SigningKey {
 public:
  // A fresh Ed25519 key pair with a random key id.
  SigningKey();
  // The key pair of a minisign secret key, signing as `minisign -S` does with it.
  explicit SigningKey(const SecretKeyParts& secret);
  ~SigningKey();
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  const std::string& key_id() const { return key_id_; }
  // The 56-character base64 key line, and the whole public key file.
  std::string public_key_line() const;
  std::string public_key_file() const;

  // A correct signature of `message`: prehashed (BLAKE2b-512) unless `legacy`.
  SignatureParts sign_parts(std::string_view message,
                            std::string_view trusted_comment = kTrustedComment,
                            bool legacy = false) const;
  std::string sign(std::string_view message) const { return sign_parts(message).text(); }

  // A raw Ed25519 signature of `bytes`.
  std::string ed25519(std::string_view bytes) const;

 private:
  struct Key;
  Key* key_;
  std::string key_id_;
  std::string public_key_;
};

// Every line feed preceded by a carriage return.
std::string with_crlf(std::string_view text);

// The path of Debian's `minisign` tool, or none when it is not installed.
std::optional<std::filesystem::path> minisign_tool();

}  // namespace test
