/*
 * Builds update scenarios: an old and a new build, the player's changes, the signed journal that
 * leads from one to the other and the folder expected at the end. small_update and large_update
 * list the files and pass them to `complete`, which derives the journal and the expected folder;
 * set_up later puts the starting point on disk. Which player files win over the new build is
 * stated by hand in the `kept` lists, so the expectation does not depend on the updater's own
 * rules. All scenarios share one signing key.
 */
#include "tests/release/update_scenario.h"

#include <random>

#include <fmt/format.h>

#include "client/release/src/fsutil.h"
#include "tests/support/temp_dir.h"

namespace test {

namespace fs = std::filesystem;
using release::manifest::Manifest;

namespace {

// Fills in the journal and the expected folder from the two builds and the player's changes:
// `kept` are the paths whose player version the rules keep.
void complete(UpdateScenario& s, const std::vector<std::string>& deletes,
              const std::vector<std::string>& kept) {
  // The text must be final before it is signed, since the signature covers these exact bytes. The
  // same bytes are expected as manifest.json afterwards.
  s.journal.manifest = manifest_text(2, s.new_files);
  s.journal.signature = scenario_key().sign(s.journal.manifest);
  s.journal.writes = entries_of(s.new_files);
  s.journal.deletes = deletes;

  // The order of the three loops decides who wins: the new build first, then the kept files over
  // it, then the player's other files only where nothing stands yet. In small_update config.cfg is
  // not kept and ends as the new build's, while shot.bmp is added.
  for (const BuildFile& f : s.new_files) s.expected[f.path] = f.content;
  // at() throws if a kept path is not among the player's changes, so a misspelt list fails at
  // once.
  for (const std::string& path : kept) s.expected[path] = s.player_changes.at(path);
  // After this loop each path in player_changes is expected to exist, even one that the journal
  // deletes.
  for (const auto& [path, content] : s.player_changes) {
    if (!s.expected.contains(path)) s.expected[path] = content;
  }
  s.expected["manifest.json"] = s.journal.manifest;
  s.expected["manifest.json.minisig"] = s.journal.signature;
}

}  // namespace

const SigningKey& scenario_key() {
  // Created on first use and then kept for the whole process, so signatures and public key belong
  // together in all scenarios.
  static const SigningKey key;
  return key;
}

release::minisign::PublicKey scenario_public_key() {
  return public_key_of(scenario_key());
}

void UpdateScenario::set_up(const fs::path& root) const {
  // The old build must be in place first, because the player's files are written over it.
  install_build(root, 1, old_files);
  for (const auto& [path, content] : player_changes) {
    write_file(release::fsutil::join_rel(root, path), content);
  }
  stage_blobs(root, new_files);
  write_journal(root, journal);
}

std::optional<Manifest> UpdateScenario::installed_manifest() const {
  // Made from the list and not read from a folder, so it stays the old manifest even after an
  // update has replaced manifest.json.
  return parse_manifest(manifest_text(1, old_files));
}

UpdateScenario small_update() {
  UpdateScenario s;
  s.old_files = {
      {"hl.exe", "hl-1"},
      {"cstrike/maps/de_dust2.bsp", "dust-1"},
      {"cstrike/maps/old_map.bsp", "old"},
      {"cstrike/sound/gone/only.wav", "gone"},
      {"cstrike/config.cfg", "bind w +forward\n", true},
      {"cstrike/userconfig.cfg", "uc-1", true},
      {"cstrike/settings.scr", "scr-1"},
      {"cstrike/models/v_ak47.mdl", "ak-1"},
      {"cstrike/models/v_m4a1.mdl", "m4-1"},
      {"valve/gfx/env/sky_up.tga", "sky-1"},
      {"valve/gfx/env/sky_dn.tga", "skydn-1"},
      {"Maps/Case.txt", "case-1"},
  };
  s.player_changes = {
      {"cstrike/config.cfg", "name player\nbind w +back\n"},  // binds no +forward: replaced
      {"cstrike/userconfig.cfg", "uc-player"},
      {"cstrike/settings.scr", "scr-player"},
      {"cstrike/models/v_ak47.mdl", "ak-player"},
      {"valve/gfx/env/sky_dn.tga", "skydn-player"},
      {"cstrike/screenshots/shot.bmp", "shot"},
  };
  // Maps/Case.txt returns as maps/case.txt. The old spelling is not among the deletes below, yet
  // the expected folder holds only the new one.
  s.new_files = {
      {"hl.exe", "hl-2"},
      {"cstrike/maps/de_dust2.bsp", "dust-2"},
      {"cstrike/maps/new_map.bsp", "new"},
      {"cstrike/config.cfg", "bind w +forward\nbind s +back\n", true},
      {"cstrike/userconfig.cfg", "uc-2", true},
      {"cstrike/settings.scr", "scr-2"},
      {"cstrike/models/v_ak47.mdl", "ak-2"},
      {"cstrike/models/v_m4a1.mdl", "m4-2"},
      {"maps/case.txt", "case-2"},
      {"cstrike/dup1.txt", "shared"},
      {"cstrike/dup2.txt", "shared"},
      {"cstrike/empty.txt", ""},
      {"cstrike/big.wad", std::string(20000, 'w')},  // more than one copy chunk
  };
  // sky_dn.tga is in both lists: the journal deletes it, but the player's changed copy must stay.
  // The untouched sky_up.tga does go.
  complete(s,
           {"cstrike/maps/old_map.bsp", "cstrike/sound/gone/only.wav", "valve/gfx/env/sky_up.tga",
            "valve/gfx/env/sky_dn.tga"},
           {"cstrike/userconfig.cfg", "cstrike/settings.scr", "cstrike/models/v_ak47.mdl",
            "valve/gfx/env/sky_dn.tga"});
  return s;
}

UpdateScenario large_update(std::uint32_t seed) {
  // All contents come from this one generator, so the same seed repeats the scenario with the same
  // standard library. An extra draw changes everything drawn after it.
  std::mt19937 random(seed);
  auto content = [&](std::string_view tag) {
    std::string out = fmt::format("{} {}\n", tag, random());
    // The new length lies between the present one and 12000, so resize only pads with x and never
    // cuts off the tag and number.
    out.resize(std::uniform_int_distribution<std::size_t>(out.size(), 12000)(random), 'x');
    return out;
  };
  UpdateScenario s;
  std::vector<std::string> deletes;
  constexpr int kFolders = 10;
  constexpr int kPerFolder = 30;
  // Folders 0 to 8 each lose files 7, 17 and 27 and keep 6, 16 and 26 as they are, which makes 27
  // of both. Folder 9 adds 30 more deletes.
  for (int folder = 0; folder < kFolders; ++folder) {
    for (int i = 0; i < kPerFolder; ++i) {
      const std::string path = fmt::format("cstrike/data{}/file{}.dat", folder, i);
      BuildFile old{path, content(path + " old")};
      s.old_files.push_back(old);
      // The last folder goes away entirely; elsewhere a file in ten stays as it is, one goes
      // and the others change.
      if (folder == kFolders - 1 || i % 10 == 7) {
        deletes.push_back(path);
      } else if (i % 10 == 6) {
        s.new_files.push_back(old);
      } else {
        s.new_files.push_back({path, content(path + " new")});
      }
    }
  }
  for (int i = 0; i < 30; ++i) {
    const std::string path = fmt::format("cstrike/added/file{}.dat", i);
    s.new_files.push_back({path, content(path)});
  }
  s.old_files.push_back({"cstrike/config.cfg", "bind w +forward\n", true});
  s.old_files.push_back({"cstrike/userconfig.cfg", "uc-1", true});
  s.old_files.push_back({"cstrike/models/v_ak47.mdl", "ak-1"});
  s.old_files.push_back({"cstrike/models/v_m4a1.mdl", "m4-1"});
  s.old_files.push_back({"valve/gfx/env/sky_up.tga", "sky-1"});
  deletes.push_back("valve/gfx/env/sky_up.tga");
  s.new_files.push_back({"cstrike/config.cfg", "bind w +forward\nbind s +back\n", true});
  s.new_files.push_back({"cstrike/userconfig.cfg", "uc-2", true});
  s.new_files.push_back({"cstrike/models/v_ak47.mdl", "ak-2"});
  s.new_files.push_back({"cstrike/models/v_m4a1.mdl", "m4-2"});
  // This config.cfg has the +forward binding, only in quotes, and is therefore kept; the one in
  // small_update lacks it and is replaced.
  s.player_changes = {
      {"cstrike/config.cfg", "bind \"w\" \"+forward\"\nsensitivity 3\n"},
      {"cstrike/userconfig.cfg", "uc-player"},
      {"cstrike/models/v_ak47.mdl", "ak-player"},
      {"cstrike/demos/match.dem", "demo"},
  };
  complete(s, deletes,
           {"cstrike/config.cfg", "cstrike/userconfig.cfg", "cstrike/models/v_ak47.mdl"});
  return s;
}

std::map<std::string, std::string> game_files(const fs::path& root) {
  auto files = files_under(root, {"brenvo/update"});
  // Only this ending is ignored, in whatever folder it occurs; other leftovers stay in the map and
  // show up as a difference.
  std::erase_if(files, [](const auto& f) { return f.first.ends_with(".brenvo-tmp"); });
  return files;
}

}  // namespace test
