/*
 * Installs, updates and repairs a game folder from a signed build tree, then checks the report,
 * the files left behind and the saved state. Each test runs twice, from a plain folder and over
 * HTTP, through a RecordingSource that notes which blobs were fetched. A test publishes a build
 * under a serial, runs the install, often changes the folder as a player might, and publishes and
 * runs again. The game files, the state and the installed manifest carry over between runs, so the
 * order of these steps decides what each run has to do.
 */
#include "client/release/src/install.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "client/base/crypto.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/state.h"
#include "tests/release/build_folder.h"
#include "tests/release/recording_source.h"
#include "tests/release/update_scenario.h"
#include "tests/support/build_tree.h"
#include "tests/support/http_server.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;
using Files = std::map<std::string, std::string>;
using Strings = std::vector<std::string>;

enum class Via { kFolder, kHttp };

// The tag stays at the front and dots pad the rest, so two builds can hold a file of the same size
// with different content. A tag longer than size would be cut.
std::string fill(std::size_t size, std::string_view tag) {
  std::string out(tag);
  out.resize(size, '.');
  return out;
}

// The bytes this thread has read through read(2) and its kin so far.
std::uint64_t bytes_read_by_this_thread() {
  // A per-thread Linux counter. rchar counts the bytes passed through read calls even when they
  // come from the page cache, so cached files don't hide a read.
  std::ifstream io("/proc/thread-self/io");
  std::string name;
  std::uint64_t value = 0;
  while (io >> name >> value) {
    if (name == "rchar:") return value;
  }
  // Returning 0 alone would make the caller's difference 0, which looks just like an install that
  // read nothing.
  ADD_FAILURE() << "no rchar in /proc/thread-self/io";
  return 0;
}

// Sets a file's content without changing its stamp, as a tool might that restores times.
void replace_keeping_stamp(const fs::path& path, std::string_view content) {
  // The times must be taken before the write, which moves them. The size is not restored, so a
  // caller who wants the file to look untouched has to pass content of the same length.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  test::write_file(path, content);
  // utimensat expects the access time first and the modification time second.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A build server's tree, served as a folder or over HTTP, and a game folder to install into.
class InstallTest : public ::testing::TestWithParam<Via> {
 protected:
  void SetUp() override {
    if (GetParam() == Via::kHttp) {
      server_ = std::make_unique<test::HttpServer>(tree_.root());
      inner_ =
          std::make_unique<release::source::HttpSource>(server_->url(), release::http::Proxy{});
    } else {
      inner_ = std::make_unique<release::source::FolderSource>(tree_.root());
    }
    // The recorder wraps the real source by reference, so inner_ has to be set first and must not
    // be replaced afterwards.
    source_ = std::make_unique<test::RecordingSource>(*inner_);
  }

  // Publishes the files as the stable channel's manifest with this serial.
  std::string publish(std::uint64_t serial, const std::vector<test::BuildFile>& files,
                      std::string min_launcher = "0.1.0", std::string channel = "stable") {
    test::ManifestFields fields;
    fields.serial = serial;
    fields.channel = std::move(channel);
    fields.min_launcher = std::move(min_launcher);
    return tree_.publish(fields, files);
  }

  // Retries cost no time because the pause does nothing. The launcher version is fixed at 0.2.16,
  // which the minimum versions in the launcher test are measured against.
  static Options quick_options() {
    Options options;
    options.pause = [](std::chrono::milliseconds) {};
    options.launcher_version = "0.2.16";
    return options;
  }

  base::Result<Report> run(bool repair = false, const Options& options = quick_options(),
                           std::string_view channel = "stable") {
    // Clears the record, so fetched() speaks only of the latest run.
    source_->clear();
    return install(root_, *source_, channel, public_key_, options, repair);
  }

  Report run_ok(bool repair = false, const Options& options = quick_options()) {
    auto report = run(repair, options);
    EXPECT_TRUE(report.ok()) << report.error().chain();
    // A failed run has already been reported, so an empty Report lets the test go on to its other
    // checks instead of reading a value that isn't there.
    return report.ok() ? *report : Report{};
  }

  // The blob addresses the last run fetched, in order.
  Strings fetched() {
    Strings out;
    for (const auto& [address, existing] : source_->fetched()) out.push_back(address);
    return out;
  }

  Files expected(const std::vector<test::BuildFile>& files, const Files& players = {}) {
    return test::installed_files(tree_, files, players);
  }

  // What a completed install leaves: no journal, no staging folder, and a state with the right
  // serial. An ASSERT in here ends only this helper, not the test that called it.
  void expect_finished(std::uint64_t serial) {
    EXPECT_FALSE(fs::exists(root_ / "brenvo/update/journal.json"));
    EXPECT_FALSE(fs::exists(root_ / "brenvo/update/staging"));
    const auto state = read_state(root_);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->serial, serial);
    auto installed = load_installed_manifest(root_);
    ASSERT_TRUE(installed.ok() && installed->has_value());
    // The recorded stamps have to equal those of the files as they are now, because the next
    // update goes by them instead of reading content.
    EXPECT_EQ(state->files, manifest_stamps(root_, **installed));
  }

  test::TempDir dir_;
  test::SigningKey key_;
  test::BuildTree tree_{dir_ / "server", key_};
  const release::minisign::PublicKey public_key_ = test::public_key_of(key_);
  // Neither this folder nor its parent is created by the fixture, so the first install has to make
  // both.
  const fs::path root_ = dir_ / "games" / "cs16";
  std::unique_ptr<test::HttpServer> server_;
  std::unique_ptr<release::source::Source> inner_;
  // Declared after the source it wraps, which in turn follows the server, so destruction runs from
  // the recorder inwards.
  std::unique_ptr<test::RecordingSource> source_;
};

INSTANTIATE_TEST_SUITE_P(Sources, InstallTest, ::testing::Values(Via::kFolder, Via::kHttp),
                         [](const auto& param_info) {
                           return param_info.param == Via::kFolder ? "Folder" : "Http";
                         });

// The two sounds have the same content and therefore share one blob. The entries with a third
// value of true are player files, which an update may leave as they are. The v_ak47 model has no
// such mark, yet a changed copy is kept and counted under kept_cosmetic.
const std::vector<test::BuildFile> kFirstBuild = {
    {"hl.exe", "hl-1"},
    {"cstrike/maps/de_dust2.bsp", fill(70'000, "dust-1")},
    {"cstrike/maps/old.bsp", "old map"},
    {"cstrike/sound/a.wav", "shared sound"},
    {"cstrike/sound/b.wav", "shared sound"},
    {"cstrike/config.cfg", "bind w +forward\n", true},
    {"cstrike/userconfig.cfg", "uc-1", true},
    {"cstrike/autoexec.cfg", "exec-1", true},
    {"cstrike/models/v_ak47.mdl", "ak-1"},
    {"cstrike/models/v_m4a1.mdl", "m4-1"},
    {"valve/gfx/env/sky_up.tga", "sky-1"},
    {"cstrike/readme.txt", "readme"},
};

// Changes, adds and removes files of the first build.
const std::vector<test::BuildFile> kSecondBuild = {
    {"hl.exe", "hl-1"},
    {"cstrike/maps/de_dust2.bsp", fill(70'000, "dust-2")},
    {"cstrike/maps/new.bsp", fill(20'000, "new map")},
    {"cstrike/sound/a.wav", "shared sound"},
    {"cstrike/sound/b.wav", "shared sound"},
    {"cstrike/config.cfg", "bind w +forward\nbind s +back\n", true},
    {"cstrike/userconfig.cfg", "uc-2", true},
    {"cstrike/models/v_ak47.mdl", "ak-2"},
    {"cstrike/models/v_m4a1.mdl", "m4-2"},
    {"cstrike/readme.txt", "readme"},
};

TEST_P(InstallTest, FirstInstallPutsTheWholeBuildInPlace) {
  publish(1, kFirstBuild);
  Options options = quick_options();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
  };
  const Report report = run_ok(false, options);

  Strings paths;
  std::uint64_t bytes = 0;
  for (const auto& f : kFirstBuild) {
    paths.push_back(f.path);
    // Both sounds are written but their blob is downloaded once, so b.wav adds a path and no
    // bytes: 12 files, 11 fetches.
    if (f.path != "cstrike/sound/b.wav") bytes += f.content.size();
  }
  EXPECT_EQ(report.written, paths);
  EXPECT_TRUE(report.deleted.empty());
  EXPECT_EQ(report.downloaded, bytes);
  EXPECT_EQ(report.installed_version, "1.0.1");
  EXPECT_FALSE(report.completed_pending);
  EXPECT_EQ(fetched().size(), kFirstBuild.size() - 1) << "one fetch for the shared blob";
  ASSERT_FALSE(reports.empty());
  // Progress opens with nothing done out of the full total and ends with done equal to total, so a
  // display can start at zero and reach the end.
  EXPECT_EQ(reports.front(), std::make_pair(std::uint64_t{0}, bytes));
  EXPECT_EQ(reports.back(), std::make_pair(bytes, bytes));
  EXPECT_EQ(test::game_files(root_), expected(kFirstBuild));
  expect_finished(1);
}

TEST_P(InstallTest, UpdateChangesAddsAndRemovesFilesAndKeepsThePlayers) {
  publish(1, kFirstBuild);
  run_ok();
  // A changed player file, a changed model and a file no build has ever listed. All three must
  // come through the update unchanged.
  const Files players = {
      {"cstrike/userconfig.cfg", "uc-player"},
      {"cstrike/models/v_ak47.mdl", "ak-player"},
      {"cstrike/screenshots/shot.bmp", "shot"},
  };
  for (const auto& [path, content] : players) test::write_file(root_ / path, content);
  fs::remove(root_ / "cstrike/readme.txt");  // unchanged by the update, deleted by the player

  publish(2, kSecondBuild);
  const Report report = run_ok();

  // Besides the changed and new files, readme.txt is written again: the update doesn't change it,
  // but it is missing from the folder.
  EXPECT_EQ(report.written, (Strings{"cstrike/maps/de_dust2.bsp", "cstrike/maps/new.bsp",
                                     "cstrike/models/v_m4a1.mdl", "cstrike/readme.txt"}));
  // Only files that the first build had and the second lacks are deleted. autoexec.cfg is also
  // gone from the second build but stays, being a player file.
  EXPECT_EQ(report.deleted, (Strings{"cstrike/maps/old.bsp", "valve/gfx/env/sky_up.tga"}));
  EXPECT_EQ(report.kept_user, 2u) << "the configuration binding +forward and userconfig.cfg";
  EXPECT_EQ(report.kept_cosmetic, 1u);
  EXPECT_EQ(report.installed_version, "1.0.2");
  // The two maps, then "m4-2" and "readme": 90,010 bytes. Files that are kept or unchanged cost
  // nothing.
  EXPECT_EQ(report.downloaded, 70'000u + 20'000u + 4u + 6u);
  Strings wanted = {test::BuildTree::blob_path(base::sha256_hex(kSecondBuild[1].content)),
                    test::BuildTree::blob_path(base::sha256_hex(kSecondBuild[2].content)),
                    test::BuildTree::blob_path(base::sha256_hex("m4-2")),
                    test::BuildTree::blob_path(base::sha256_hex("readme"))};
  Strings got = fetched();
  // Sorted because the order of the downloads is not what is being checked.
  std::sort(wanted.begin(), wanted.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, wanted);

  Files want = expected(kSecondBuild, players);
  want["cstrike/config.cfg"] = "bind w +forward\n";  // the player's, binding +forward
  want["cstrike/autoexec.cfg"] = "exec-1";           // a player file the build no longer lists
  EXPECT_EQ(test::game_files(root_), want);
  EXPECT_FALSE(fs::exists(root_ / "valve")) << "emptied folders go";
  expect_finished(2);
}

TEST_P(InstallTest, RepairRestoresChangedFilesAndLeavesThePlayersAlone) {
  publish(1, kFirstBuild);
  run_ok();
  // Same length and time as installed: only reading the content finds it.
  replace_keeping_stamp(root_ / "cstrike/maps/de_dust2.bsp", fill(70'000, "dust-X"));
  // The new length alone gives this file away, so even a plain update restores it without reading
  // it.
  test::write_file(root_ / "cstrike/readme.txt", "a longer readme");
  fs::remove(root_ / "cstrike/maps/old.bsp");
  const Files players = {
      {"cstrike/userconfig.cfg", "uc-player"},
      {"cstrike/models/v_ak47.mdl", "ak-player"},
      {"cstrike/config.cfg", "bind \"w\" \"+forward\"\nsensitivity 2\n"},
  };
  for (const auto& [path, content] : players) test::write_file(root_ / path, content);

  // An update of the same build trusts the stamp and leaves the damaged map.
  const Report update = run_ok();
  // The update finds the missing map and the longer readme, whose differences show without opening
  // a file.
  EXPECT_EQ(update.written, (Strings{"cstrike/maps/old.bsp", "cstrike/readme.txt"}));
  EXPECT_EQ(test::read_file(root_ / "cstrike/maps/de_dust2.bsp"), fill(70'000, "dust-X"));

  // "old mXp" is as long as "old map" and the times are put back, so this damage too can only be
  // found by reading.
  replace_keeping_stamp(root_ / "cstrike/maps/old.bsp", "old mXp");
  fs::remove(root_ / "cstrike/sound/b.wav");
  const Report repair = run_ok(/*repair=*/true);
  EXPECT_EQ(repair.written,
            (Strings{"cstrike/maps/de_dust2.bsp", "cstrike/maps/old.bsp", "cstrike/sound/b.wav"}));
  EXPECT_TRUE(repair.deleted.empty());
  // The three are config.cfg, userconfig.cfg and autoexec.cfg, the last counted although its
  // content was not changed.
  EXPECT_EQ(repair.kept_user, 3u);
  EXPECT_EQ(repair.kept_cosmetic, 1u);
  // The map, "old map" and "shared sound". The last 12 bytes are downloaded even though a.wav
  // still holds the same content.
  EXPECT_EQ(repair.downloaded, 70'000u + 7u + 12u);
  EXPECT_EQ(test::game_files(root_), expected(kFirstBuild, players));
  expect_finished(1);

  // An intact folder: a repair reads every file and writes none.
  const Report again = run_ok(/*repair=*/true);
  EXPECT_TRUE(again.written.empty());
  EXPECT_TRUE(fetched().empty());
}

TEST_P(InstallTest, AFileRenamedInLetterCaseEndsUnderItsNewName) {
  publish(1, {{"Maps/Case.txt", "case-1"}, {"hl.exe", "hl"}});
  run_ok();
  // Both the folder and the file change case, and the content changes too. Where case matters, as
  // on Linux, old and new are separate paths, so the old one must be gone for the folder to match.
  const std::vector<test::BuildFile> renamed = {{"maps/case.txt", "case-2"}, {"hl.exe", "hl"}};
  publish(2, renamed);
  const Report report = run_ok();
  EXPECT_EQ(report.written, Strings{"maps/case.txt"});
  EXPECT_EQ(test::game_files(root_), expected(renamed));
  expect_finished(2);
}

TEST_P(InstallTest, AnUpdateWithNothingToDoReadsNoFileContent) {
  // Every file is longer than everything the install must read (manifests, state).
  std::vector<test::BuildFile> files;
  // Each file is 64 KiB, so reading even one of them in full would reach the limit checked below.
  for (int i = 0; i < 8; ++i) {
    files.push_back(
        {fmt::format("cstrike/data/file{}.dat", i), fill(64 * 1024, fmt::format("{}", i))});
  }
  publish(3, files);
  run_ok();
  const auto stamps_before = read_state(root_)->files;

  // Measures this thread alone, which runs the install. What the HTTP server reads on its own
  // threads to answer is left out.
  const std::uint64_t before = bytes_read_by_this_thread();
  const Report report = run_ok();
  const std::uint64_t read = bytes_read_by_this_thread() - before;

  EXPECT_LT(read, 64u * 1024) << "the install read file content";
  EXPECT_TRUE(report.written.empty());
  EXPECT_TRUE(report.deleted.empty());
  EXPECT_EQ(report.downloaded, 0u);
  EXPECT_TRUE(fetched().empty());
  // A run that changes nothing must also leave the stamps as they were, or the next one could take
  // untouched files for changed ones.
  EXPECT_EQ(read_state(root_)->files, stamps_before);
  EXPECT_EQ(test::game_files(root_), expected(files));
  expect_finished(3);
}

TEST_P(InstallTest, RefusesAnOlderSerialOnTheSameChannel) {
  publish(5, kFirstBuild);
  run_ok();
  const Files installed = test::game_files(root_);
  publish(4, kSecondBuild);
  auto refused = run();
  ASSERT_FALSE(refused.ok());
  // The typed error is searched for in the whole chain, so it is found even under outer messages.
  const auto error = UpdateError::find(refused.error());
  ASSERT_TRUE(error.has_value()) << refused.error().chain();
  EXPECT_EQ(error->kind, UpdateError::Kind::Replay);
  EXPECT_EQ(error->text, "манифест старше установленного (serial 4 < 5), не ставлю");
  // The refusal comes before any blob is fetched, and both the files and the recorded serial stay
  // at the newer build.
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(test::game_files(root_), installed);
  EXPECT_EQ(read_state(root_)->serial, 5u);

  // The same serial again passes; an older one on the other channel installs.
  publish(5, kFirstBuild);
  EXPECT_TRUE(run().ok());
  publish(4, kSecondBuild, "0.1.0", "beta");
  auto other_channel = run(false, quick_options(), "beta");
  ASSERT_TRUE(other_channel.ok()) << other_channel.error().chain();
  // Serials are compared only within a channel: moving from stable at 5 to beta at 4 is allowed,
  // and the recorded serial goes down with it.
  EXPECT_EQ(read_state(root_)->serial, 4u);
  EXPECT_EQ(read_state(root_)->channel, "beta");
}

TEST_P(InstallTest, RefusesABuildThatNeedsANewerLauncher) {
  struct Case {
    const char* min_launcher;
    const char* error;  // null: installs
  };
  for (const Case c : {Case{"0.3", "для этой версии сборки нужен лаунчер 0.3 или новее"},
                       Case{"0.2.17", "для этой версии сборки нужен лаунчер 0.2.17 или новее"},
                       Case{"0.2.16.0", nullptr}, Case{"0.2.16", nullptr}, Case{"0.2", nullptr}}) {
    SCOPED_TRACE(c.min_launcher);
    // Starts each row from an absent folder, so that neither an installed build nor its serial
    // affects the next row.
    fs::remove_all(root_);
    publish(1, kFirstBuild, c.min_launcher);
    auto report = run();
    if (c.error == nullptr) {
      EXPECT_TRUE(report.ok()) << report.error().chain();
      continue;
    }
    ASSERT_FALSE(report.ok());
    const auto error = UpdateError::find(report.error());
    ASSERT_TRUE(error.has_value()) << report.error().chain();
    EXPECT_EQ(error->kind, UpdateError::Kind::LauncherTooOld);
    EXPECT_EQ(report.error().chain(), c.error);
    EXPECT_TRUE(fetched().empty());
    // The folder itself has been created by the time of the refusal, but nothing has been put into
    // it.
    EXPECT_TRUE(fs::is_empty(root_));
  }
}

TEST_P(InstallTest, RefusesTooLittleSpaceBeforeFetchingAByte) {
  publish(1, kFirstBuild);
  run_ok();
  const Files installed = test::game_files(root_);
  // server_ is null when the build is served as a folder. Clearing the log leaves only the
  // requests of the refused run for the check below.
  if (server_) server_->clear_requests();
  publish(2, kSecondBuild);
  Options options = quick_options();
  // 1000 bytes is less than the changed 70,000-byte map needs by itself, whatever the real disk
  // has free.
  options.free_space = [](const fs::path&) -> base::Result<std::uint64_t> { return 1000; };
  auto refused = run(false, options);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), "Недостаточно места на диске. Освободите ещё 1 МБ.");
  EXPECT_TRUE(fetched().empty());
  if (server_) {
    for (const auto& request : server_->requests())
      EXPECT_FALSE(request.path.starts_with("/files/"));
  }
  EXPECT_FALSE(fs::exists(root_ / "brenvo/update/journal.json"));
  EXPECT_EQ(test::game_files(root_), installed);
}

TEST_P(InstallTest, RefusesWhileTheGameRunsBeforeDownloading) {
  // A real program is installed as hl.exe, because the file has to be executing for the lock check
  // to see it in use.
  const std::string game = test::read_file("/bin/sleep");
  std::vector<test::BuildFile> first = kFirstBuild;
  first[0].content = game;
  std::vector<test::BuildFile> second = kSecondBuild;
  // Both builds carry the same hl.exe, so the update has no reason to write it. The refusal must
  // come from the game running, not from a failed write.
  second[0].content = game;
  publish(1, first);
  run_ok();
  // Gives the installed file the execute permission that execl needs.
  fs::permissions(root_ / "hl.exe", fs::perms::owner_all);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl((root_ / "hl.exe").c_str(), "hl.exe", "30", nullptr);
    // Reached only if execl fails. _exit leaves without running the exit handlers and destructors
    // this copy of the test process inherited.
    _exit(127);
  }
  // The child needs a moment to start the program, and an update running before that would find
  // hl.exe free. The wait is bounded: 400 rounds of 5 ms, about two seconds.
  for (int i = 0; i < 400 && !release::fsutil::is_locked(root_ / "hl.exe"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  publish(2, second);  // leaves hl.exe as it is
  auto refused = run();
  // The child is stopped and reaped before the first assertion, since a failing ASSERT returns at
  // once and would leave it running.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(refused.ok());
  const auto error = UpdateError::find(refused.error());
  ASSERT_TRUE(error.has_value()) << refused.error().chain();
  EXPECT_EQ(error->kind, UpdateError::Kind::GameRunning);
  EXPECT_EQ(error->text, "hl.exe занят: закройте игру, обновление применится после выхода");
  EXPECT_TRUE(fetched().empty());
  EXPECT_EQ(read_state(root_)->serial, 1u);
}

TEST_P(InstallTest, RefusesASteamFolderBeforeCreatingIt) {
  publish(1, kFirstBuild);
  // Calls install directly because run would use root_. The folder name is matched regardless of
  // case: SteamApps here, steamapps below.
  auto refused = install(dir_ / "Steam/SteamApps/common/cs", *source_, "stable", public_key_,
                         quick_options(), false);
  ASSERT_FALSE(refused.ok());
  const auto error = UpdateError::find(refused.error());
  ASSERT_TRUE(error.has_value()) << refused.error().chain();
  EXPECT_EQ(error->kind, UpdateError::Kind::SteamFolder);
  // Not even the topmost new folder may appear, so the check has to come before any directory is
  // created.
  EXPECT_FALSE(fs::exists(dir_ / "Steam"));

  // A folder under another name that leads into Steam's Half-Life folder is Steam's as well.
  const fs::path half_life = dir_ / "Steam/steamapps/common/Half-Life";
  test::write_file(half_life / "hl_linux", "Steam's game");
  fs::create_directories(dir_ / "games");
  fs::create_directory_symlink(half_life, dir_ / "games/cs16-link");
  refused =
      install(dir_ / "games/cs16-link", *source_, "stable", public_key_, quick_options(), false);
  ASSERT_FALSE(refused.ok());
  ASSERT_TRUE(UpdateError::find(refused.error()).has_value()) << refused.error().chain();
  EXPECT_EQ(UpdateError::find(refused.error())->kind, UpdateError::Kind::SteamFolder);
  // Following the link must leave the target as it was, with nothing added and nothing removed.
  EXPECT_EQ(test::files_under(half_life), (Files{{"hl_linux", "Steam's game"}}));
}

// A folder of the build that is a link to somewhere else: the update neither writes nor deletes
// there, and puts a real folder with the build's files in the link's place.
TEST_P(InstallTest, NeverWritesOrDeletesThroughALinkInPlaceOfAFolder) {
  // "cstrike" holds game files, while "brenvo" holds the installer's own state and staging folder,
  // so both kinds of writes are tried against a link.
  for (const char* linked : {"cstrike", "brenvo"}) {
    SCOPED_TRACE(linked);
    fs::remove_all(root_);
    const fs::path elsewhere = dir_ / "elsewhere" / linked;
    // The rename below needs a free target, so what an earlier round moved here is removed.
    fs::remove_all(elsewhere.parent_path());
    publish(1, kFirstBuild);
    run_ok();
    fs::create_directories(elsewhere.parent_path());
    // The installed folder itself moves away and a link takes its place, so following the link
    // would lead to files that look exactly like the old build.
    fs::rename(root_ / linked, elsewhere);
    test::write_file(elsewhere / "not-the-builds.txt", "keep");
    fs::create_directory_symlink(elsewhere, root_ / linked);
    // Taken after the extra file is added, so the later comparison also notices if that file is
    // deleted.
    const Files there = test::files_under(elsewhere);

    publish(2, kSecondBuild);
    run_ok();
    EXPECT_EQ(test::files_under(elsewhere), there);
    EXPECT_FALSE(fs::is_symlink(root_ / linked));
    if (std::string_view(linked) == "cstrike") {
      // Nothing of the old folder is there to keep or to delete: the build's files come fresh.
      EXPECT_EQ(test::game_files(root_), expected(kSecondBuild));
    }
    expect_finished(2);
  }
}

// A journal planted in the folder, with a manifest the build key never signed: its files do not
// replace the build's, and its serial does not stop the next update.
TEST_P(InstallTest, APlantedJournalNeitherChangesTheBuildNorBlocksUpdates) {
  publish(1, kFirstBuild);
  run_ok();
  test::ManifestFields fields;
  // The largest 64-bit value. If this serial were ever accepted, each later build would count as
  // older and be refused.
  fields.serial = ~std::uint64_t{0};
  const std::vector<test::BuildFile> planted = {{"hl.exe", "planted game"}};
  const std::string manifest = test::manifest_text(fields, planted);
  // One text that contains no signature at all, and one proper signature made with a key other
  // than the build's.
  for (const std::string& signature :
       {std::string("untrusted comment: none\n"), test::SigningKey().sign(manifest)}) {
    test::write_journal(root_, Journal{manifest, signature, test::entries_of(planted), {}});
    // The blobs are staged as well, so nothing but the signature stands between this journal and
    // being applied.
    test::stage_blobs(root_, planted);
    auto recovered = recover(root_, public_key_);
    ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
    // Such a journal is not an error: recover succeeds and answers that it applied nothing.
    EXPECT_FALSE(*recovered);
    EXPECT_EQ(test::read_file(root_ / "hl.exe"), "hl-1");
  }

  publish(2, kSecondBuild);
  const Report report = run_ok();
  // The ordinary update goes through as if no install had been pending.
  EXPECT_FALSE(report.completed_pending);
  EXPECT_EQ(test::read_file(root_ / "hl.exe"), "hl-1");
  expect_finished(2);
}

// The installed manifest and its signature say which serial the folder holds when the state
// does not.
TEST_P(InstallTest, RefusesAnOlderSerialWithoutTheState) {
  publish(5, kFirstBuild);
  run_ok();
  fs::remove(root_ / "brenvo/update/state.json");
  publish(4, kSecondBuild);
  // A repair is held to the serial rule too. With the state gone, the 5 can only come from the
  // installed manifest.
  auto refused = run(/*repair=*/true);
  ASSERT_FALSE(refused.ok());
  ASSERT_TRUE(UpdateError::find(refused.error()).has_value()) << refused.error().chain();
  EXPECT_EQ(UpdateError::find(refused.error())->text,
            "манифест старше установленного (serial 4 < 5), не ставлю");
  EXPECT_TRUE(fetched().empty());

  // A manifest whose signature does not verify says nothing: the older build installs.
  test::write_file(root_ / "manifest.json", test::manifest_text(9, kFirstBuild));
  auto installed = run(/*repair=*/true);
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  EXPECT_EQ(read_state(root_)->serial, 4u);
}

}  // namespace
