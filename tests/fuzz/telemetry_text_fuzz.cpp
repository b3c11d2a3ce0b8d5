#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/base/text.h"
#include "src/shell/telemetry.h"

// Whatever text a caller or the page hands over, what telemetry keeps is valid UTF-8 of at most
// 500 characters, a scrubbed text scrubs to itself, and a code keeps only its own characters.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string message = telemetry::clean_message(text);
  if (!base::is_valid_utf8(message)) __builtin_trap();
  std::size_t pos = 0;
  std::size_t characters = 0;
  while (pos < message.size() && base::next_code_point(message, pos)) ++characters;
  if (characters > telemetry::kMessageLimit) __builtin_trap();
  const std::string scrubbed = telemetry::scrub_secrets(text);
  if (telemetry::scrub_secrets(scrubbed) != scrubbed) __builtin_trap();

  const std::string code = telemetry::clean_code(text);
  if (code.size() > telemetry::kCodeLimit) __builtin_trap();
  for (char c : code) {
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (!kept) __builtin_trap();
  }
  return 0;
}
