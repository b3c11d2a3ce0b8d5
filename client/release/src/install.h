#pragma once

// The one operation that installs, updates and repairs a build folder from a signed channel
// manifest.
//
// It completes an update an earlier run left half-applied, checks the manifest against the
// launcher's version and the installed serial, plans what to write and delete (keeping the
// player's files), refuses files in use, downloads everything into the staging folder, writes
// the journal and only then changes the folder. A failure before the journal leaves the game
// files as they were; a failure after it is completed by the next run.

#include <filesystem>
#include <string_view>

#include "client/base/result.h"
#include "client/release/src/apply.h"
#include "client/release/src/download.h"
#include "client/release/src/minisign.h"
#include "client/release/src/source.h"

namespace release::update {

namespace fs = std::filesystem;

// Brings `root` to the content of `channel`'s manifest (a channel already chosen with
// resolve_channel). The folder is taken at its real path before the Steam guard, and an update
// left half applied is completed only when `key` verifies its manifest. A repair trusts no
// stamp: every present file that is not the player's is compared by its content. Blocking: the
// threads it starts (the download's workers, the readers that hash the folder's files) have
// ended when it returns.
base::Result<Report> install(const fs::path& root, source::Source& source, std::string_view channel,
                             const minisign::PublicKey& key, const Options& options, bool repair,
                             FileOps& ops = real_file_ops());

}  // namespace release::update
