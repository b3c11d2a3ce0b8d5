/*
 * Turns bytes into base64 text and back, in the standard or the URL-safe alphabet. Both directions
 * take their digits from the same table, so they agree on the last two, the only ones that differ.
 * Encoding pads with "=" in the standard alphabet alone, while decoding accepts padded and
 * unpadded text in either and returns nullopt for anything malformed.
 */
#include "client/base/base64.h"

#include <array>

namespace base {
namespace {

constexpr std::string_view kStandard =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlSafe =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

std::string_view alphabet_of(Base64 alphabet) {
  return alphabet == Base64::kStandard ? kStandard : kUrlSafe;
}

}  // namespace

std::string base64_encode(std::string_view bytes, Base64 alphabet) {
  const std::string_view digits = alphabet_of(alphabet);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) |
                       (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    out += digits[(n >> 6) & 63];
    out += digits[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One or two bytes left over are padded with zero bits: "M" (77) gives digits 19 and 16, so
    // "TQ==", or "TQ" when URL-safe.
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += digits[(n >> 18) & 63];
    out += digits[(n >> 12) & 63];
    if (rest == 2) out += digits[(n >> 6) & 63];
    if (alphabet == Base64::kStandard) out.append(3 - rest, '=');
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, Base64 alphabet) {
  std::array<int, 256> value{};
  value.fill(-1);
  const std::string_view digits = alphabet_of(alphabet);
  for (std::size_t i = 0; i < digits.size(); ++i)
    value[static_cast<unsigned char>(digits[i])] = int(i);

  // Padding is dropped only from a whole number of groups; any other "=" fails the digit lookup,
  // as in "TQ=".
  if (text.size() % 4 == 0 && !text.empty()) {
    // Up to two "=" at the end of the last group.
    if (text.ends_with("==")) {
      text.remove_suffix(2);
    } else if (text.ends_with("=")) {
      text.remove_suffix(1);
    }
  }
  // A lone last digit carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(text.size() * 3 / 4);
  // Old bits may shift out at the top: at most the low 12 are ever pending.
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = value[static_cast<unsigned char>(c)];
    if (v < 0) return std::nullopt;
    bits = (bits << 6) | unsigned(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  // What is left must be the zero bits that padded the last byte.
  if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
  // "TR==" does not get here: its last four bits are 0001, where "TQ==" has zeros.
  return out;
}

}  // namespace base
