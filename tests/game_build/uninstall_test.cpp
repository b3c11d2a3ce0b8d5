// Uninstalling the build: what goes, what stays, and when nothing goes at all.

#include "src/game_build/uninstall.h"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "client/release/src/fsutil.h"
#include "tests/game_build/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using test::BuildFile;
using Strings = std::vector<std::string>;

const std::vector<BuildFile> kBuild = {
    {"hl.exe", "game"},
    {"cstrike/maps/de_dust2.bsp", "map"},
    {"cstrike/userconfig.cfg", "bind x y", true},
    {"cstrike/settings.scr", "settings"},  // the player's, though not marked
    {"cstrike/models/v_ak47.mdl", "ak47 model"},
    {"cstrike/gfx/env/sky_up.tga", "sky"},
};

// Every file under the folder, as sorted relative paths.
Strings files_under(const fs::path& folder) {
  Strings out;
  // A missing folder gives an empty list here; the iterator below would throw on it.
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    // The trailing slash tells a folder from a file of the same name, which matters for
    // cstrike/folder.dem.
    out.push_back(fs::relative(e.path(), folder).string() + (e.is_directory() ? "/" : ""));
  }
  // Iteration order is unspecified, so the list is sorted by byte value: capitals come first, and
  // FINAL.DEM stands before demo1.dem in the expected lists.
  std::sort(out.begin(), out.end());
  return out;
}

class BuildUninstall : public test::BuildFixture {
 protected:
  // The changed skin is written after lay_out(), over the build's own copy, so that its content
  // differs from what the build holds.
  void SetUp() override {
    start_build();
    lay_out(kBuild);
    // The player's own things beside the build.
    test::write_file(folder() / "cstrike/models/v_ak47.mdl", "my own ak47");
    test::write_file(folder() / "cstrike/demo1.dem", "demo");
    // These demos mark the bounds of the demo rule. With removeUser, demo1.dem and FINAL.DEM go,
    // so the case of the extension does not matter; deep.dem lies a level lower and folder.dem is
    // a directory, so both stay.
    test::write_file(folder() / "cstrike/FINAL.DEM", "demo");
    test::write_file(folder() / "cstrike/sub/deep.dem", "demo");
    fs::create_directories(folder() / "cstrike/folder.dem");
    test::write_file(folder() / "brenvo/avatars/76561198000000000.png", "avatar");
  }
};

TEST_F(BuildUninstall, KeepsThePlayersFilesDemosAndChangedSkins) {
  manager().set_available(client_build::Available{"1.0.2", 10, false});
  auto answer = call("build_uninstall", R"({"removeUser":false})");
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_TRUE(answer.value["installed"].is_null());
  EXPECT_TRUE(answer.value["job"].is_null());
  EXPECT_EQ(answer.value["available"]["version"], "1.0.2");  // an uninstall keeps the offer
  // Folders left empty go with their files: cstrike/maps/ and cstrike/gfx/ are absent here.
  EXPECT_EQ(files_under(folder()),
            (Strings{"brenvo/", "brenvo/avatars/", "brenvo/avatars/76561198000000000.png",
                     "cstrike/", "cstrike/FINAL.DEM", "cstrike/demo1.dem", "cstrike/folder.dem/",
                     "cstrike/models/", "cstrike/models/v_ak47.mdl", "cstrike/settings.scr",
                     "cstrike/sub/", "cstrike/sub/deep.dem", "cstrike/userconfig.cfg"}));
  const auto events = build_events();
  // One event announces the job and a second one clears it.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["job"], "uninstall");
  EXPECT_TRUE(events[1]["job"].is_null());
  for (const auto& e : app_->telemetry().queued()) {
    EXPECT_EQ(e.type, telemetry::EventType::app_start);  // the uninstall records nothing
  }
}

TEST_F(BuildUninstall, WithRemoveUserTakesThePlayersFilesAndTopLevelDemosButNotChangedSkins) {
  // With the avatars gone, nothing of the player's holds brenvo/ in place, and the list below
  // expects that folder to go too.
  fs::remove_all(folder() / "brenvo/avatars");
  ASSERT_TRUE(run_uninstall(true).ok());
  EXPECT_EQ(files_under(folder()),
            (Strings{"cstrike/", "cstrike/folder.dem/", "cstrike/models/",
                     "cstrike/models/v_ak47.mdl", "cstrike/sub/", "cstrike/sub/deep.dem"}));
}

TEST_F(BuildUninstall, RemovesNothingBehindALinkInPlaceOfAFolder) {
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere);
  for (const char* linked : {"cstrike", "brenvo"}) {
    // The paths of the build still resolve through the links, so a removal that followed them
    // would delete the files in elsewhere.
    fs::rename(folder() / linked, elsewhere / linked);
    fs::create_directory_symlink(elsewhere / linked, folder() / linked);
  }
  test::write_file(elsewhere / "brenvo/update/state.json", "{}");
  // Taken after state.json is written, so that file must survive behind its link as well.
  const Strings there = files_under(elsewhere);

  ASSERT_TRUE(run_uninstall(true).ok());
  EXPECT_EQ(files_under(elsewhere), there);
  // The build's own files are gone; the links stay as the player made them.
  Strings left;
  for (const auto& e : fs::directory_iterator(folder())) {
    left.push_back(e.path().filename().string() + (e.is_symlink() ? " link" : ""));
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Strings{"brenvo link", "cstrike link"}));
}

TEST_F(BuildUninstall, RefusesWithoutABuildOrWhileTheGameRuns) {
  // The test keeps a share of the game's state, so it can change the answer after the manager has
  // taken the FakeGame. Until then the game counts as running.
  auto game = std::make_shared<test::GameControl>();
  manager().keep_game(std::make_unique<test::FakeGame>(game));
  auto failed = run_uninstall(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(), "закройте игру, потом удаляйте сборку");
  EXPECT_EQ(build_events().back()["error"], "закройте игру, потом удаляйте сборку");
  EXPECT_TRUE(fs::exists(folder() / "hl.exe"));

  // The game is let go first, so that the next refusal can come only from the absent manifest.
  game->answer = test::GameControl::exited;
  fs::remove(folder() / "manifest.json");
  failed = run_uninstall(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(), "сборка в этой папке не установлена");
  EXPECT_TRUE(fs::exists(folder() / "hl.exe"));

  // No manifest is written in this folder either, yet the Steam error is the one expected: that
  // check comes before the one for an installed build.
  ASSERT_TRUE(app_->settings().set_build_dir(dir_ / "steamapps" / "common" / "cs").ok());
  failed = run_uninstall(true);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(),
            "это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)");
}

TEST_F(BuildUninstall, AFileInUseRemovesNothing) {
  // A program of the build that runs, listed last: its file cannot be written while it does.
  const fs::path program = folder() / "valve/launcher";
  fs::create_directories(program.parent_path());
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  std::vector<BuildFile> build = kBuild;
  // Being last in the manifest, the busy file would be met after the others had gone if files were
  // checked one at a time while removing.
  build.push_back({"valve/launcher", test::read_file(program)});
  test::write_file(folder() / "manifest.json", test::manifest_text({}, build));
  const Strings before = files_under(folder());

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(program.c_str(), "launcher", "30", nullptr);
    // If exec fails, the child must leave without running the rest of the test or its teardown.
    _exit(127);
  }
  // Until exec has happened the file is not busy yet, so the test waits for the lock, at most 400
  // × 5 ms = 2 s.
  for (int i = 0; i < 400 && !release::fsutil::is_locked(program); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto failed = run_uninstall(false);
  // The child is killed and reaped before the assertions, because a failed ASSERT returns at once
  // and would leave it running.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().chain(),
            "valve/launcher занят: закройте игру, обновление применится после выхода");
  EXPECT_EQ(files_under(folder()), before);
}

}  // namespace
