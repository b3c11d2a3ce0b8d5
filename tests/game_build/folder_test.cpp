// The choice of the build folder with pick_build_dir, through a fake folder dialog.

#include "src/game_build/folder.h"

#include <future>

#include <gtest/gtest.h>

#include "tests/game_build/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using client_build::Available;
using client_build::Job;
using test::BuildFile;

// The contents are 4 and 3 bytes long, so a full download is 7 bytes; the tests below expect that
// number in every offer made for a folder without a build.
const std::vector<BuildFile> kBuild = {{"hl.exe", "game"}, {"cstrike/maps/de_dust2.bsp", "map"}};
constexpr std::string_view kBusy = "со сборкой идёт работа: дождитесь окончания";

// Each test starts with the build already published and the app running, but with no build folder
// chosen, so the setting is empty until a pick stores one.
class BuildFolderChoice : public test::BuildFixture {
 protected:
  void SetUp() override {
    manifest_ = publish(kBuild);
    start_build();
  }

  // Puts the published build's installed manifest into `folder`.
  void install_into(const fs::path& folder) {
    // The manifest alone is enough for a folder to count as holding version 1.0.1; no game file is
    // laid out beside it.
    test::write_file(folder / "manifest.json", manifest_);
  }

  std::optional<std::string> chosen_setting() const { return app_->settings().get().build_dir; }

  std::future<commands::Answer> begin_pick() {
    // The promise is shared with the callback because the answer may come long after this function
    // has returned, for example while the dialog is held open.
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto future = answer->get_future();
    app_->commands().invoke("pick_build_dir", Value::object(),
                            [answer](commands::Answer a) { answer->set_value(std::move(a)); });
    return future;
  }

  std::string manifest_;
};

// A picked folder is used as it is when it holds a build, is empty or cannot be listed. When it
// holds other files, the build goes into its sub-folder "BRENVO CS 1.6", whether or not a build is
// already there.
TEST_F(BuildFolderChoice, ThePickedFolderOrItsSubFolderBecomesTheBuildFolder) {
  const fs::path picks = dir_ / "picks";
  struct Case {
    const char* name;
    fs::path picked;
    fs::path build_folder;
    bool installed;
  };
  const fs::path with_build = picks / "with build";
  install_into(with_build);
  const fs::path empty = picks / "empty";
  fs::create_directories(empty);
  const fs::path games = picks / "games";
  test::write_file(games / "other game/readme.txt", "not ours");
  const fs::path chosen_before = picks / "chosen before";
  test::write_file(chosen_before / "notes.txt", "the player's");
  install_into(chosen_before / "BRENVO CS 1.6");
  const Case cases[] = {
      {"a folder with a build", with_build, with_build, true},
      {"an empty folder", empty, empty, false},
      {"a folder with other files", games, games / "BRENVO CS 1.6", false},
      {"a folder whose sub-folder has the build", chosen_before, chosen_before / "BRENVO CS 1.6",
       true},
      {"a folder that cannot be listed", picks / "missing", picks / "missing", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What the old folder's last check and job left behind.
    manager().set_available(Available{"9.9.9", 1, true});
    // Both planted values must be gone from the answer: neither the 9.9.9 offer nor this error
    // belongs to the new folder.
    manager().set_error("old folder's failure");
    dialog_.answer(c.picked);
    // Counted after the planted state, so that the difference below covers the pick alone.
    const std::size_t events = build_events().size();

    auto answer = call("pick_build_dir");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value["dir"], c.build_folder.string());
    EXPECT_EQ(chosen_setting(), c.build_folder.string());
    EXPECT_TRUE(answer.value["error"].is_null());
    if (c.installed) {
      EXPECT_EQ(answer.value["installed"]["version"], "1.0.1");
      // The installed manifest is the published one, so the check finds nothing to offer and the
      // planted 9.9.9 is cleared.
      EXPECT_TRUE(answer.value["available"].is_null());
    } else {
      EXPECT_TRUE(answer.value["installed"].is_null());
      // The check ran against the new folder, which has nothing installed.
      EXPECT_EQ(answer.value["available"]["download"], 7);
    }
    // The new folder and the result of its check go out together, in one event.
    EXPECT_EQ(build_events().size(), events + 1);
    // Nothing is created by the choice.
    EXPECT_EQ(fs::exists(c.build_folder), c.installed || c.build_folder == empty);
  }
  EXPECT_EQ(dialog_.titles(),
            std::vector<std::string>(std::size(cases), "Папка для сборки BRENVO"));
}

TEST_F(BuildFolderChoice, AFolderIsKeptWhereItReallyIs) {
  // A link under a name of its own that leads into Steam's Half-Life folder.
  const fs::path half_life = dir_ / "Steam/steamapps/common/Half-Life";
  test::write_file(half_life / "hl_linux", "Steam's game");
  fs::create_directories(dir_ / "picks");
  // The link's own path has nothing of Steam in it, so the folder can only be recognised once the
  // link is resolved.
  fs::create_directory_symlink(half_life, dir_ / "picks/cs16");
  dialog_.answer(dir_ / "picks/cs16");
  auto answer = call("pick_build_dir");
  ASSERT_TRUE(answer.ok) << answer.value;
  // Only the Half-Life folder is resolved here, because canonical throws for a path that does not
  // exist and the sub-folder is never made.
  const fs::path real = fs::canonical(half_life) / "BRENVO CS 1.6";
  EXPECT_EQ(chosen_setting(), real.string());
  EXPECT_EQ(answer.value["dir"], real.string());

  // The pick itself succeeds; it is the install that refuses a folder inside Steam, and it does so
  // before creating anything.
  auto refused = call("build_run", R"({"job":"install"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)");
  EXPECT_FALSE(fs::exists(real));
}

TEST_F(BuildFolderChoice, NoUsableChoiceChangesNothing) {
  // The planted offer makes the status differ from a blank one, so a pick that cleared it would
  // show in the comparison below.
  manager().set_available(Available{"1.0.1", 7, false});
  const Value before = call("build_status").value;
  // Closed without a choice; a path that is not a local folder; a name that is not UTF-8, which
  // the setting could only keep as another folder.
  for (std::optional<fs::path> picked :
       {std::optional<fs::path>(), std::optional<fs::path>("relative/folder"),
        std::optional<fs::path>((dir_ / "caf\xe9").string())}) {
    SCOPED_TRACE(picked.value_or("none").string());
    // The folder really exists, so its name is the only thing that can rule it out.
    fs::create_directories(dir_ / "caf\xe9");
    dialog_.answer(picked);
    auto answer = call("pick_build_dir");
    ASSERT_TRUE(answer.ok) << answer.value;
    EXPECT_EQ(answer.value, before);
    EXPECT_FALSE(chosen_setting().has_value());
  }
  EXPECT_TRUE(build_events().empty());
  EXPECT_FALSE(fs::exists(settings_path()));
  // The dialog was shown for each of the three, so the bad paths were turned down after the choice
  // and not before it.
  EXPECT_EQ(dialog_.titles().size(), 3u);

  // A dialog that fails is an error of the command, unlike one closed without a choice, which
  // answers the unchanged status.
  dialog_.fail_with("the dialog broke");
  auto answer = call("pick_build_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, "the dialog broke");
}

TEST_F(BuildFolderChoice, RefusedWhileTheBuildIsBusyBeforeTheDialogAndAfterIt) {
  dialog_.answer(dir_ / "picked");
  auto install = manager().begin_job(Job::install);
  ASSERT_TRUE(install.ok());
  auto answer = call("pick_build_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, kBusy);
  // The busy check comes before the dialog, so the player is not asked for a folder that would
  // then be refused.
  EXPECT_TRUE(dialog_.titles().empty());
  // The job has to end here, or the next pick would be refused before its dialog opens and the
  // second check would go untested.
  install->finish(base::ok());

  // A job that begins while the dialog is open (the hourly check's, say) keeps its folder.
  dialog_.hold();
  auto pending = begin_pick();
  // Waiting for the dialog proves that the pick has passed its first busy check; a job begun
  // earlier could be refused by that one instead.
  ASSERT_TRUE(dialog_.wait_until_shown(1));
  auto update = manager().begin_job(Job::update);
  ASSERT_TRUE(update.ok());
  dialog_.release();
  answer = pending.get();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, kBusy);
  EXPECT_FALSE(chosen_setting().has_value());
  update->finish(base::ok());

  // Likewise a game start.
  {
    // The claim holds the build only for this block; once it is destroyed, the same pick goes
    // through.
    auto claim = manager().begin_launch();
    ASSERT_TRUE(claim.ok());
    EXPECT_EQ(call("pick_build_dir").value, kBusy);
  }
  EXPECT_TRUE(call("pick_build_dir").ok);
  EXPECT_EQ(chosen_setting(), (dir_ / "picked").string());
}

TEST_F(BuildFolderChoice, AFailedCheckOfTheNewFolderIsItsStatusError) {
  tree_.withdraw("stable");
  // This offer belongs to the old folder and must vanish even though the new check brings nothing
  // to replace it.
  manager().set_available(Available{"1.0.1", 7, false});
  dialog_.answer(dir_ / "picked");
  auto answer = call("pick_build_dir");
  // The choice is stored before the check runs, so a failed check leaves the command successful
  // and shows only in the status and in telemetry.
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["dir"], (dir_ / "picked").string());
  EXPECT_TRUE(answer.value["available"].is_null());
  EXPECT_EQ(answer.value["error"],
            fmt::format("{}/build/channels/stable.json: HTTP 404", service_.url()));
  EXPECT_EQ(telemetry_codes(telemetry::EventType::update_error),
            std::vector<std::string>{"build_check"});
}

TEST_F(BuildFolderChoice, ASettingThatCannotBeSavedIsTheFailure) {
  // A folder where the settings file would go: every save fails.
  fs::create_directories(settings_path());
  // The same save is tried directly to get the exact error text, which the command must pass on in
  // full.
  const auto refused = app_->settings().set_build_dir(dir_ / "elsewhere");
  ASSERT_FALSE(refused.ok());
  manager().set_available(Available{"1.0.1", 7, false});
  dialog_.answer(dir_ / "picked");
  auto answer = call("pick_build_dir");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, refused.error().chain());
  // The old offer survives because the status is left alone when the setting cannot be stored.
  EXPECT_EQ(manager().state().available, (Available{"1.0.1", 7, false}));
  EXPECT_TRUE(build_events().empty());
}

class BuildFolder : public test::AppFixture {};

TEST_F(BuildFolder, IsTheSettingOrTheDefault) {
  start();
  // With no setting, the folder is built from the local data folder that the fake provides.
  EXPECT_EQ(client_build::build_dir(app_->settings(), folders_),
            dir_ / "local" / "BRENVO" / "CS 1.6");
  ASSERT_TRUE(app_->settings().set_build_dir(dir_ / "games" / "cs").ok());
  EXPECT_EQ(client_build::build_dir(app_->settings(), folders_), dir_ / "games" / "cs");
  folders_.fail_with("no folders");
  // The setting has to be cleared first, since a stored folder would answer without the failing
  // lookup. Without both, the system's temporary folder is the base.
  ASSERT_TRUE(app_->settings().update([](Settings& s) { s.build_dir.reset(); }).ok());
  EXPECT_EQ(client_build::build_dir(app_->settings(), folders_),
            fs::temp_directory_path() / "BRENVO" / "CS 1.6");
}

}  // namespace
