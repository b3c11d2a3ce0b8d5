#pragma once

// Where the game build comes from: the build file server of the API base, and the key its
// channel manifests are signed with.

#include <string>
#include <string_view>

#include "client/base/result.h"
#include "client/release/src/minisign.h"

namespace client_build {

// The build file server: the scheme and host of the API base followed by "/build" (a base
// without "://" is kept whole).
std::string build_source_url(std::string_view api_base);

// The build's public key from the text the launcher carries: its first line that is neither
// blank nor an "untrusted comment" is the key itself (56 base64 characters) or the path of a
// minisign public key file. Failures are texts for the page.
base::Result<release::minisign::PublicKey> public_key(std::string_view key_text);

}  // namespace client_build
