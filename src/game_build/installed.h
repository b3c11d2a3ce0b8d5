#pragma once

// The build installed in a folder, as its "manifest.json" says. The file is read on every call
// and parsed only when its bytes differ from the last ones read from that folder: the page asks
// for the status often, and a build's manifest is large.

#include <filesystem>
#include <memory>
#include <optional>

#include "client/base/result.h"
#include "client/release/src/manifest.h"
#include "src/game_build/build_status.h"

namespace client_build {

namespace fs = std::filesystem;

using InstalledManifest = std::shared_ptr<const release::manifest::Manifest>;

// The installed manifest of `folder`; none when it is missing; the release library's error when
// it cannot be read or is invalid.
base::Result<std::optional<InstalledManifest>> installed_manifest(const fs::path& folder);

// The installed manifest's version and channel; none when it is missing, unreadable or invalid.
std::optional<InstalledBuild> installed_build(const fs::path& folder);

// The installed manifest of a folder the player acts on; a missing one fails with the release
// library's "not installed" text, an unreadable or invalid one with its error text.
base::Result<InstalledManifest> require_installed_manifest(const fs::path& folder);

}  // namespace client_build
