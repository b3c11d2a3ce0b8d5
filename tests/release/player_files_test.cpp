#include "client/release/src/player_files.h"

#include <gtest/gtest.h>

#include "client/base/crypto.h"
#include "tests/release/build_folder.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;
using release::manifest::FileEntry;
using release::manifest::Manifest;

TEST(PlayerFile, FlagOrTheSettingsScript) {
  struct Case {
    std::string path;
    bool user;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"cstrike/settings.scr", false, true},
      {"CSTRIKE/SETTINGS.SCR", false, true},
      {"cstrike/settings.scr.bak", false, false},
      {"valve/settings.scr", false, false},
      {"cstrike/config.cfg", false, false},
      {"cstrike/config.cfg", true, true},
      {"hl.exe", true, true},
      {"hl.exe", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ((FileEntry{c.path, 0, "", c.user}.is_user_file()), c.expected)
        << c.path << " user=" << c.user;
  }
}

TEST(BindRule, OnlyALineThatBindsAKeyToForward) {
  struct Case {
    const char* name;
    std::string config;
    bool keeps;
  };
  const std::vector<Case> cases = {
      {"quoted key and command", "unbind all\nbind \"w\" \"+forward\"\n", true},
      {"capitals", "BIND W +FORWARD", true},
      {"tabs around and between", "\t bind\tw \t+forward\t\r\n", true},
      {"quotes around the verb", "\"bind\" w +forward", true},
      {"more tokens after it", "bind w +forward ; echo hi", true},
      {"Unicode blanks between tokens", "bind\u00a0w\u3000+forward", true},
      {"carriage return line ends", "name x\r\nbind w +forward\r\n", true},
      {"a semicolon attached", "bind w +forward;", false},
      {"commented out", "//bind w +forward", false},
      {"only two tokens", "bind w\n", false},
      {"another command", "bind w +back\nalias +forward x", false},
      {"split over two lines", "bind w\n+forward", false},
      {"empty", "", false},
      {"invalid UTF-8 elsewhere", "\xff\xfe junk \xc3\nbind w +forward \x80\n\xe0\x80", true},
      {"invalid UTF-8 glued to the verb",
       "\xff"
       "bind w +forward",
       false},
  };
  for (const Case& c : cases) EXPECT_EQ(binds_forward(c.config), c.keeps) << c.name;
}

TEST(KeepUserFile, ExistingPlayerFilesStayTheConfigOnlyWithItsBinding) {
  test::TempDir dir;
  test::write_file(dir / "cstrike/userconfig.cfg", "mine");
  test::write_file(dir / "cstrike/config.cfg", "bind w +forward\n");
  test::write_file(dir / "Cstrike/Config.cfg", "bind w +back\n");
  test::write_file(dir / "hl.exe", "x");
  fs::create_directories(dir / "cstrike/folder.cfg");
  struct Case {
    FileEntry entry;
    fs::path target;
    bool keep;
  };
  const std::vector<Case> cases = {
      {{"hl.exe", 1, "", false}, dir / "hl.exe", false},
      {{"cstrike/userconfig.cfg", 1, "", true}, dir / "cstrike/userconfig.cfg", true},
      {{"cstrike/missing.cfg", 1, "", true}, dir / "cstrike/missing.cfg", false},
      {{"cstrike/folder.cfg", 1, "", true}, dir / "cstrike/folder.cfg", false},
      {{"cstrike/config.cfg", 1, "", true}, dir / "cstrike/config.cfg", true},
      {{"Cstrike/Config.cfg", 1, "", true}, dir / "Cstrike/Config.cfg", false},
  };
  for (const Case& c : cases) {
    auto keep = keep_user_file(c.entry, c.target);
    ASSERT_TRUE(keep.ok()) << keep.error().chain();
    EXPECT_EQ(*keep, c.keep) << c.entry.path;
  }
}

TEST(CosmeticPath, SkiesAndViewModelsDirectlyInTheirFolders) {
  struct Case {
    std::string path;
    bool cosmetic;
  };
  const std::vector<Case> cases = {
      {"valve/gfx/env/desertup.tga", true},
      {"Valve/GFX/Env/anything", true},
      {"cstrike/gfx/env/sky.bmp", true},
      {"valve/gfx/env/sub/desertup.tga", false},
      {"valve/gfx/env/", false},
      {"CSTRIKE/MODELS/V_AK47.MDL", true},
      {"cstrike/models/v_.mdl", true},
      {"cstrike/models/p_ak47.mdl", false},
      {"cstrike/models/v_ak47.mdl.bak", false},
      {"cstrike/models/player/v_ak47.mdl", false},
      {"cstrike/models/shield/v_shield_glock18.mdl", true},
      {"cstrike_hd/models/v_awp.mdl", true},
      {"cstrike_hd/models/shield/v_shield_knife.mdl", true},
      {"cstrike_hd/models/shield/p_shield_knife.mdl", false},
      {"valve/models/v_crowbar.mdl", false},
      {"v_ak47.mdl", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_cosmetic_path(c.path), c.cosmetic) << c.path;
}

TEST(CosmeticModified, ThePlayersVersionIsWhatTheBuildDidNotInstall) {
  test::TempDir dir;
  const std::string installed_content = "ak-model";
  test::write_file(dir / "cstrike/models/v_ak47.mdl", installed_content);
  test::write_file(dir / "cstrike/models/v_m4a1.mdl", "same size!");
  test::write_file(dir / "cstrike/models/v_awp.mdl", "longer than the build's");
  test::write_file(dir / "cstrike/models/v_usp.mdl", "never listed");
  test::write_file(dir / "hl.exe", "anything");
  const std::optional<Manifest> installed =
      test::parse_manifest(test::manifest_text(1, {{"CSTRIKE/Models/V_AK47.mdl", installed_content},
                                                   {"cstrike/models/v_m4a1.mdl", "other size"},
                                                   {"cstrike/models/v_awp.mdl", "short"},
                                                   {"hl.exe", "other"}}));
  const std::optional<Manifest> no_files = test::parse_manifest(test::manifest_text(1, {}));
  const std::optional<Manifest> none;

  struct Case {
    const char* name;
    const std::optional<Manifest>& installed;
    std::string path;
    bool players;
  };
  const std::vector<Case> cases = {
      {"listed in another case, same content", installed, "cstrike/models/v_ak47.mdl", false},
      {"same size, other content", installed, "cstrike/models/v_m4a1.mdl", true},
      {"other size", installed, "cstrike/models/v_awp.mdl", true},
      {"never installed there", installed, "cstrike/models/v_usp.mdl", true},
      {"missing on disk", installed, "cstrike/models/v_deagle.mdl", false},
      {"not cosmetic", installed, "hl.exe", false},
      {"no installed manifest", none, "cstrike/models/v_ak47.mdl", true},
      {"an installed manifest without files", no_files, "cstrike/models/v_ak47.mdl", true},
  };
  for (const Case& c : cases) {
    auto players =
        cosmetic_user_modified(c.installed, c.path, release::fsutil::join_rel(dir.path(), c.path));
    ASSERT_TRUE(players.ok()) << c.name << ": " << players.error().chain();
    EXPECT_EQ(*players, c.players) << c.name;
  }
}

}  // namespace
