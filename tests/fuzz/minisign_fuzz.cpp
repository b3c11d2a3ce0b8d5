#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/release/src/minisign.h"

// The seeds in corpus/minisign_fuzz were signed over this message by the key below with the
// minisign tool; its secret half was thrown away.
constexpr std::string_view kMessage = R"({"format":1,"product":"brenvo-cs16"})";
constexpr std::string_view kKeyLine = "RWS4iBe8B32Sxx/U9kt6LETS+lCnFAV/Gfy6kocSsXE70E50eGpzW3I7";

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const release::minisign::PublicKey key =
      *release::minisign::PublicKey::from_base64(kKeyLine);
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto verified = release::minisign::verify(key, text, kMessage);
  if (!verified.ok()) {
    // Every refusal is one of the two kinds callers tell apart.
    if (!verified.error().is(release::minisign::kUnreadable) &&
        !verified.error().is(release::minisign::kMismatch))
      __builtin_trap();
  }
  // The same bytes as a public key file.
  (void)release::minisign::PublicKey::parse(text);
  return 0;
}
