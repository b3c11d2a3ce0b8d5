#pragma once

// Minisign public keys and signatures (Ed25519 over a BLAKE2b-512 hash of the message).
//
// Only the prehashed form is trusted: a legacy signature made by the right key is refused. The
// reader and the verifier keep the order of their checks, because the first failing check names
// the error that reaches the player.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/base/error.h"
#include "client/base/result.h"

namespace release::minisign {

// Why a signature was refused: its text could not be read, or it was read and does not verify.
extern const base::ErrorKind kUnreadable;
extern const base::ErrorKind kMismatch;

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};

  // The 56-character base64 line of a key file.
  static base::Result<PublicKey> from_base64(std::string_view line);
  // A whole key file: its comment line, then its key line.
  static base::Result<PublicKey> parse(std::string_view text);
};

// The 8 bytes of a key identifier read as a little-endian number, in 16 upper-case hex digits:
// the form minisign itself prints.
std::string key_id_text(const KeyId& id);

// Reads a signature text and verifies it over `message` with `key`. The answer is the trusted
// comment, which the global signature has vouched for. A text that cannot be read fails with
// an error of kind kUnreadable, one that does not verify with kind kMismatch.
base::Result<std::string> verify(const PublicKey& key, std::string_view signature_text,
                                 std::string_view message);

}  // namespace release::minisign
