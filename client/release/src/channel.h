#pragma once

// The signed channel manifest: choosing the channel and fetching its manifest with a verified
// signature.

#include <string>
#include <string_view>

#include "client/base/result.h"
#include "client/release/src/manifest.h"
#include "client/release/src/minisign.h"
#include "client/release/src/source.h"

namespace release::update {

struct FetchedManifest {
  manifest::Manifest manifest;
  std::string raw;        // the manifest exactly as received; the signature covers these bytes
  std::string signature;  // the signature text exactly as received
};

// "stable" becomes "beta" while only the beta channel is published; every other channel is
// answered as it is. Never fails: a stable manifest that cannot be fetched for any reason but
// its absence keeps the player on "stable".
std::string resolve_channel(source::Source& source, std::string_view requested);

// Verifies the signature text over a manifest's bytes with `key`. `name` says which manifest it
// is in the errors ("channels/stable.json").
base::Result<void> verify_signature(std::string_view name, std::string_view raw,
                                    std::string_view signature, const minisign::PublicKey& key);

// verify_signature, then parses the manifest.
base::Result<manifest::Manifest> verify_manifest(std::string_view name, std::string_view raw,
                                                 std::string_view signature,
                                                 const minisign::PublicKey& key);

// Fetches "channels/{channel}.json" and its signature, verifies the signature with `key`, then
// parses the manifest and checks that it belongs to the channel asked for.
base::Result<FetchedManifest> fetch_channel_manifest(source::Source& source,
                                                     std::string_view channel,
                                                     const minisign::PublicKey& key);

}  // namespace release::update
