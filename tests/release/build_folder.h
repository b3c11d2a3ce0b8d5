#pragma once

// Builds test build folders: manifests of given files, staged blobs, installed builds and
// journals, written directly, without a download.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/release/src/manifest.h"
#include "client/release/src/minisign.h"
#include "client/release/src/state.h"
#include "tests/support/build_tree.h"
#include "tests/support/signing.h"

namespace test {

release::manifest::FileEntry entry_of(const BuildFile& file);
std::vector<release::manifest::FileEntry> entries_of(const std::vector<BuildFile>& files);

release::manifest::Manifest parse_manifest(std::string_view text);

// Writes the files, "manifest.json" and its signature and the state, as an apply leaves them.
void install_build(const std::filesystem::path& root, std::uint64_t serial,
                   const std::vector<BuildFile>& files);

// The public key that verifies the key's signatures.
release::minisign::PublicKey public_key_of(const SigningKey& key);

// Writes each file's content into the staging folder under its hash.
void stage_blobs(const std::filesystem::path& root, const std::vector<BuildFile>& files);

// Writes the journal into the build folder.
void write_journal(const std::filesystem::path& root, const release::update::Journal& journal);

// What a build folder holds once `files` are installed from the tree's channel: the files, the
// player's own versions and extra files over them, and the channel's manifest and signature.
std::map<std::string, std::string> installed_files(
    const BuildTree& tree, const std::vector<BuildFile>& files,
    const std::map<std::string, std::string>& players = {}, std::string_view channel = "stable");

// The files under `root` (by relative path, outside "brenvo/update") that are one file with
// another of them: two names of one file, so that changing one changes the other.
std::vector<std::string> shared_files(const std::filesystem::path& root);

// Every regular file under `root`, by "/"-separated relative path. Folders listed in `skip`
// (relative paths) are left out with their content.
std::map<std::string, std::string> files_under(const std::filesystem::path& root,
                                               const std::vector<std::string>& skip = {});

}  // namespace test
