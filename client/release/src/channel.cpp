/*
 * Settles which release channel to use and turns a channel's published JSON into a parsed manifest
 * once its signature holds. fetch_channel_manifest drives the main path: it gets the manifest and
 * its signature from the source, passes both through verify_manifest, and hands back the parsed
 * value with the bytes as received. resolve_channel is a separate step that answers a plain
 * string, while the others report failure through Result. No state is kept between calls.
 */
#include "client/release/src/channel.h"

#include <fmt/format.h>

#include "client/base/text.h"

namespace release::update {

using base::Error;
using base::Result;

namespace {

std::string manifest_name(std::string_view channel) {
  return fmt::format("channels/{}.json", channel);
}

// Where the text stops being UTF-8, or none when it is UTF-8 throughout.
std::optional<std::size_t> invalid_utf8_at(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The call below takes pos by reference, so the start of the sequence is kept for the answer:
    // "ab" followed by byte 0xFF gives 2.
    const std::size_t at = pos;
    if (!base::next_code_point(text, pos)) return at;
  }
  return std::nullopt;
}

}  // namespace

std::string resolve_channel(source::Source& source, std::string_view requested) {
  if (requested != "stable") return std::string(requested);
  // Fetched only to learn whether it exists; the content is dropped unverified.
  Result<std::string> stable = source.get(manifest_name("stable"));
  // Only a stable manifest that is not published at all moves the player to beta; a server
  // that fails or times out must not.
  if (stable.ok() || stable.error().find(source::kNotFound) == nullptr) return "stable";
  // Any failure here, not just absence, falls back to "stable".
  if (source.get(manifest_name("beta")).ok()) return "beta";
  return "stable";
}

Result<void> verify_signature(std::string_view name, std::string_view raw,
                              std::string_view signature, const minisign::PublicKey& key) {
  if (const std::optional<std::size_t> at = invalid_utf8_at(signature))
    return Error("подпись не в UTF-8",
                 Error(fmt::format("invalid UTF-8 sequence at byte {}", *at)));

  Result<std::string> verified = minisign::verify(key, signature, raw);
  if (!verified.ok()) {
    const Error& e = verified.error();
    const char* what = e.is(minisign::kUnreadable) ? "подпись не читается" : "подпись не сходится";
    return Error(fmt::format("{}: обновление не ставится", name),
                 Error(fmt::format("{}: {}", what, e.text())));
  }
  return base::ok();
}

Result<manifest::Manifest> verify_manifest(std::string_view name, std::string_view raw,
                                           std::string_view signature,
                                           const minisign::PublicKey& key) {
  // Must come first, so that the parser never sees bytes whose signature did not verify.
  RETURN_IF_ERROR(verify_signature(name, raw, signature, key));
  return manifest::Manifest::parse(raw);
}

Result<FetchedManifest> fetch_channel_manifest(source::Source& source, std::string_view channel,
                                               const minisign::PublicKey& key) {
  // Checked before the channel becomes part of a request path.
  if (channel != "beta" && channel != "stable")
    return Error(fmt::format("канал {}: есть только beta и stable", channel));
  const std::string name = manifest_name(channel);
  ASSIGN_OR_RETURN(std::string raw, source.get(name));
  ASSIGN_OR_RETURN(std::string signature, source.get(name + ".minisig"));
  ASSIGN_OR_RETURN(manifest::Manifest manifest, verify_manifest(name, raw, signature, key));
  // The signature covers the bytes, not the place they came from: a correctly signed beta manifest
  // served as "channels/stable.json" gets this far and is refused here.
  if (manifest.channel != channel)
    return Error(fmt::format("{}: в манифесте канал {}, а не {}", name, manifest.channel, channel));
  return FetchedManifest{std::move(manifest), std::move(raw), std::move(signature)};
}

}  // namespace release::update
