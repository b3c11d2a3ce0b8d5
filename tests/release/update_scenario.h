#pragma once

// An update from one installed build to the next, with the player's own files in the way, and
// the folder it must leave behind.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client/release/src/state.h"
#include "tests/release/build_folder.h"

namespace test {

struct UpdateScenario {
  std::vector<BuildFile> old_files;  // installed, serial 1
  std::vector<BuildFile> new_files;  // the update, serial 2
  // Files the player changed or added after the install (relative path → content).
  std::map<std::string, std::string> player_changes;
  release::update::Journal journal;
  // Every file outside "brenvo/update" once the update is complete.
  std::map<std::string, std::string> expected;

  // Installs the old build, makes the player's changes, stages the blobs, writes the journal.
  void set_up(const std::filesystem::path& root) const;
  std::optional<release::manifest::Manifest> installed_manifest() const;
};

// The key that signs the scenarios' manifests, and its public half as recover takes it.
const SigningKey& scenario_key();
release::minisign::PublicKey scenario_public_key();

// A dozen files covering every rule: changed, added, removed, shared blobs, an empty file, the
// player's files, the bind rule, cosmetic files and a rename in letter case.
UpdateScenario small_update();

// Some hundreds of files of a few kilobytes each over several folders, one of which goes away.
UpdateScenario large_update(std::uint32_t seed);

// The build folder's game files: everything but "brenvo/update" and leftover temporary files of
// writes that were cut short.
std::map<std::string, std::string> game_files(const std::filesystem::path& root);

}  // namespace test
