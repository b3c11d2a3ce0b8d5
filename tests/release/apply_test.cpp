/*
 * Runs apply and recover on real temporary folders and checks the files left, the report and the
 * errors. The set-up usually puts staged blobs, named by the SHA-256 of their content, and the
 * journal on disk before the call. apply is handed the journal and does not check its signature,
 * while recover gets only the folder and a public key, reads the journal from disk and answers
 * false when it cannot verify or complete it. Tests of a refusal compare the folder's files from
 * before and after the call. The last two tests cover the Steam folder check and the recognition
 * of wrapped errors.
 */
#include "client/release/src/apply.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "client/base/crypto.h"
#include "tests/release/build_folder.h"
#include "tests/release/faulty_file_ops.h"
#include "tests/release/update_scenario.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;
using release::fsutil::join_rel;

using Strings = std::vector<std::string>;

// What a finished run leaves behind. The stamps are computed again from the files on disk and the
// manifest read back from there, so a state recorded for other files than those in place fails
// here. A failed ASSERT only leaves this helper; the calling test goes on.
void expect_finished(const fs::path& root, std::uint64_t serial) {
  EXPECT_FALSE(fs::exists(root / "brenvo/update/journal.json"));
  EXPECT_FALSE(fs::exists(root / "brenvo/update/staging"));
  const auto state = read_state(root);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->serial, serial);
  auto installed = load_installed_manifest(root);
  ASSERT_TRUE(installed.ok() && installed->has_value());
  EXPECT_EQ(state->files, manifest_stamps(root, **installed));
}

TEST(Apply, FirstInstallPutsEveryFileInPlace) {
  test::TempDir dir;
  // The two files with the content "same" share one blob, so four files are installed from three
  // blobs.
  const std::vector<test::BuildFile> files = {{"hl.exe", "hl"},
                                              {"cstrike/a.txt", "same"},
                                              {"cstrike/deep/b.txt", "same"},
                                              {"cstrike/settings.scr", "scr"}};
  // The signature is no real one, yet apply succeeds with it: checking it is left to recover,
  // which reads its journal from disk.
  const Journal journal{test::manifest_text(1, files), "sig", test::entries_of(files), {}};
  test::stage_blobs(dir.path(), files);
  test::write_journal(dir.path(), journal);

  Report report;
  // Without an installed manifest apply treats the folder as a first install.
  auto applied = apply(dir.path(), journal, std::nullopt, false, report);
  ASSERT_TRUE(applied.ok()) << applied.error().chain();
  EXPECT_EQ(report.written,
            (Strings{"hl.exe", "cstrike/a.txt", "cstrike/deep/b.txt", "cstrike/settings.scr"}));
  EXPECT_EQ(report.kept_user, 0u);
  // The whole map is compared, so a file too many fails the test just like a missing or wrong one.
  // The manifest and its signature count as game files and carry the journal's text unchanged.
  EXPECT_EQ(test::game_files(dir.path()),
            (std::map<std::string, std::string>{{"hl.exe", "hl"},
                                                {"cstrike/a.txt", "same"},
                                                {"cstrike/deep/b.txt", "same"},
                                                {"cstrike/settings.scr", "scr"},
                                                {"manifest.json", journal.manifest},
                                                {"manifest.json.minisig", "sig"}}));
  expect_finished(dir.path(), 1);
  // The player's settings script is never stamped.
  EXPECT_FALSE(read_state(dir.path())->files.contains("cstrike/settings.scr"));
}

TEST(Apply, UpdateKeepsThePlayersFiles) {
  test::TempDir dir;
  const auto scenario = test::small_update();
  scenario.set_up(dir.path());

  Report report;
  auto applied = apply(dir.path(), scenario.journal, scenario.installed_manifest(), false, report);
  ASSERT_TRUE(applied.ok()) << applied.error().chain();
  // The expected files include the player's own, so this one comparison covers what was written,
  // deleted and kept.
  EXPECT_EQ(test::game_files(dir.path()), scenario.expected);
  EXPECT_EQ(
      report.written,
      (Strings{"hl.exe", "cstrike/maps/de_dust2.bsp", "cstrike/maps/new_map.bsp",
               "cstrike/config.cfg", "cstrike/models/v_m4a1.mdl", "maps/case.txt",
               "cstrike/dup1.txt", "cstrike/dup2.txt", "cstrike/empty.txt", "cstrike/big.wad"}));
  // The case-only rename goes last, after the journal's own deletes.
  EXPECT_EQ(report.deleted, (Strings{"cstrike/maps/old_map.bsp", "cstrike/sound/gone/only.wav",
                                     "valve/gfx/env/sky_up.tga", "Maps/Case.txt"}));
  EXPECT_EQ(report.kept_user, 2u);      // userconfig.cfg, settings.scr
  EXPECT_EQ(report.kept_cosmetic, 2u);  // v_ak47.mdl written over, sky_dn.tga removed
  // Emptied folders go, up to the first one that still holds something.
  EXPECT_FALSE(fs::exists(dir / "cstrike/sound"));
  // Here Maps/Case.txt and maps/case.txt are two separate files: the new name is written, the old
  // one deleted, and that leaves its folder empty.
  EXPECT_FALSE(fs::exists(dir / "Maps"));
  EXPECT_TRUE(fs::exists(dir / "valve/gfx/env"));
  expect_finished(dir.path(), 2);
}

// Inode numbers tell the two ways apart: a rename or a second hard link keeps the blob's inode, a
// copy gets a new one.
TEST(Apply, PutsTheStagedBlobItselfInPlaceAndCopiesAShared) {
  test::TempDir dir;
  const std::vector<test::BuildFile> files = {
      {"hl.exe", "hl"}, {"cstrike/dup1.txt", "shared"}, {"cstrike/dup2.txt", "shared"}};
  const Journal journal{test::manifest_text(1, files), "sig", test::entries_of(files), {}};
  test::stage_blobs(dir.path(), files);
  test::write_journal(dir.path(), journal);
  auto file_id = [](const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
  };
  const fs::path staging = dir / "brenvo/update/staging";
  // Read before apply, which removes the staging folder when it finishes.
  const auto hl_blob = file_id(staging / base::sha256_hex("hl"));
  const auto shared_blob = file_id(staging / base::sha256_hex("shared"));

  Report report;
  ASSERT_TRUE(apply(dir.path(), journal, std::nullopt, false, report).ok());
  // Nothing was copied for hl.exe; of the two files of one blob, one is a copy, so that changing
  // one leaves the other.
  EXPECT_EQ(file_id(dir / "hl.exe"), hl_blob);
  // Had both names been given the same inode, a change made in place through one would show in the
  // other.
  EXPECT_NE(file_id(dir / "cstrike/dup1.txt"), file_id(dir / "cstrike/dup2.txt"));
  // Either of the two may be the one that got the blob itself; the order is left open.
  EXPECT_TRUE(file_id(dir / "cstrike/dup1.txt") == shared_blob ||
              file_id(dir / "cstrike/dup2.txt") == shared_blob);
  EXPECT_EQ(test::shared_files(dir.path()), Strings{});
  expect_finished(dir.path(), 1);
  test::write_file(dir / "cstrike/dup1.txt", "changed");
  EXPECT_EQ(test::read_file(dir / "cstrike/dup2.txt"), "shared");
}

// The build lies in a subfolder here, so that the target of the link can lie outside it while
// still within the temporary folder.
TEST(Apply, ALinkInPlaceOfAStagedBlobIsCopiedNotPutInPlace) {
  test::TempDir dir;
  const std::vector<test::BuildFile> files = {{"cstrike/autoexec.cfg", "exec"}};
  const Journal journal{test::manifest_text(1, files), "sig", test::entries_of(files), {}};
  test::write_file(dir / "elsewhere/autoexec.cfg", "exec");
  const fs::path blob = dir / "build/brenvo/update/staging" / base::sha256_hex("exec");
  fs::create_directories(blob.parent_path());
  // The link has the blob's name and leads to the right content, so a check of the hash that
  // follows links passes. Only a look at the file's type shows that it must not be moved into the
  // game folder.
  fs::create_symlink(dir / "elsewhere/autoexec.cfg", blob);
  test::write_journal(dir / "build", journal);

  Report report;
  ASSERT_TRUE(apply(dir / "build", journal, std::nullopt, false, report).ok());
  EXPECT_FALSE(fs::is_symlink(dir / "build/cstrike/autoexec.cfg"));
  EXPECT_EQ(test::read_file(dir / "build/cstrike/autoexec.cfg"), "exec");
  // Were the link itself in place, this write would go through it and change the file outside the
  // build.
  test::write_file(dir / "build/cstrike/autoexec.cfg", "the player's");
  EXPECT_EQ(test::read_file(dir / "elsewhere/autoexec.cfg"), "exec");
}

TEST(Apply, NothingToChangeStillRecordsTheBuild) {
  test::TempDir dir;
  const std::vector<test::BuildFile> files = {{"hl.exe", "hl"}};
  test::install_build(dir.path(), 3, files);
  // The same serial and files as installed, with no writes or deletes; only the signature text is
  // given a new value.
  const Journal journal{test::manifest_text(3, files), "new sig", {}, {}};
  test::write_journal(dir.path(), journal);
  // This blob belongs to no write of the journal, and still it has to go with the staging folder.
  test::stage_blobs(dir.path(), {{"leftover", "stale blob"}});
  // With the state removed, expect_finished can only pass if apply writes it even when no game
  // file changes.
  fs::remove(dir / "brenvo/update/state.json");

  Report report;
  ASSERT_TRUE(apply(dir.path(), journal, std::nullopt, false, report).ok());
  EXPECT_TRUE(report.written.empty());
  EXPECT_TRUE(report.deleted.empty());
  EXPECT_EQ(test::read_file(dir / "manifest.json.minisig"), "new sig");
  expect_finished(dir.path(), 3);
}

TEST(Apply, AnInvalidJournalManifestChangesNothing) {
  test::TempDir dir;
  const auto scenario = test::small_update();
  scenario.set_up(dir.path());
  Journal journal = scenario.journal;
  // With letter case ignored, cstrike/A is a file and at the same time the folder that cstrike/a/b
  // needs. The error names it in lower case, as cstrike/a.
  journal.manifest = test::manifest_text(2, {{"cstrike/a/b", "x"}, {"cstrike/A", "y"}});
  const auto before = test::files_under(dir.path());

  Report report;
  auto applied = apply(dir.path(), journal, scenario.installed_manifest(), false, report);
  ASSERT_FALSE(applied.ok());
  EXPECT_EQ(applied.error().chain(), "манифест: cstrike/a/b лежит внутри файла cstrike/a");
  // The manifest has to be checked before the first change, or a refused journal would leave a
  // half-updated folder.
  EXPECT_EQ(test::files_under(dir.path()), before);
}

TEST(Apply, ACaseRenameOfTheSameFileKeepsIt) {
  // Two names of one file, as a file system that ignores letter case shows them.
  test::TempDir dir;
  test::install_build(dir.path(), 1, {{"Maps/Case.txt", "case"}});
  fs::create_directories(dir / "maps");
  fs::create_hard_link(dir / "Maps/Case.txt", dir / "maps/case.txt");
  const std::vector<test::BuildFile> files = {{"maps/case.txt", "case"}};
  // The content is unchanged, so there is nothing to write, and the journal lists no delete
  // either. The rename shows only when the installed manifest is compared with the new one.
  const Journal journal{test::manifest_text(2, files), "sig", {}, {}};
  test::write_journal(dir.path(), journal);

  Report report;
  auto applied = apply(dir.path(), journal,
                       test::parse_manifest(test::manifest_text(1, {{"Maps/Case.txt", "case"}})),
                       false, report);
  ASSERT_TRUE(applied.ok()) << applied.error().chain();
  // Where letter case is ignored, deleting the old name would delete the new file with it. So
  // apply has to see that both names lead to one file and keep it, unlike in
  // UpdateKeepsThePlayersFiles, where they are two files.
  EXPECT_TRUE(report.deleted.empty());
  EXPECT_EQ(test::read_file(dir / "Maps/Case.txt"), "case");
}

TEST(Apply, AFileInUseEndsWithGameRunningAndKeepsTheJournal) {
  test::TempDir dir;
  const fs::path program = dir / "hl.exe";
  // A real program, run from inside the build folder, so that hl.exe is in use by a process while
  // apply works.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  const std::vector<test::BuildFile> files = {{"hl.exe", "new game"}};
  const Journal journal{test::manifest_text(2, files), "sig", test::entries_of(files), {}};
  test::stage_blobs(dir.path(), files);
  test::write_journal(dir.path(), journal);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child sleeps for 30 seconds, far longer than the wait below, and is killed once apply
    // has returned.
    execl(program.c_str(), "hl.exe", "30", nullptr);
    // Reached only if execl fails. _exit keeps the child from running the rest of the test as a
    // second copy of the test program.
    _exit(127);
  }
  // fork returns before the child has started the program, so apply could otherwise run while the
  // file is still free. The wait ends after at most 400 × 5 ms, about 2 seconds, and a program
  // that never started then shows in the checks of the error below.
  for (int i = 0; i < 400 && !release::fsutil::is_locked(program); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Windows refuses to replace the image of a running program; here the rename is made to fail.
  test::FaultyFileOps ops([](std::string_view operation, int) { return operation == "rename"; });
  Report report;
  auto applied = apply(dir.path(), journal, std::nullopt, false, report, ops);
  // Done before the first ASSERT on the result, so that a failed check leaves no process behind.
  // After waitpid the program has ended, which the second apply below relies on.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);

  ASSERT_FALSE(applied.ok());
  const auto update_error = UpdateError::find(applied.error());
  ASSERT_TRUE(update_error.has_value()) << applied.error().chain();
  EXPECT_EQ(update_error->kind, UpdateError::Kind::GameRunning);
  EXPECT_EQ(update_error->text, "hl.exe занят: закройте игру, обновление применится после выхода");
  // The message says that the update will be applied after the game exits; recover can only do
  // that with the journal still on disk.
  EXPECT_TRUE(fs::exists(dir / "brenvo/update/journal.json"));
  EXPECT_FALSE(fs::exists(dir / "hl.exe.brenvo-tmp"));

  // Not in use, the same failure is the copy's own error.
  auto again = apply(dir.path(), journal, std::nullopt, false, report, ops);
  // The same file operations fail in the same way. What differs is that the program has ended, so
  // the failed rename alone must not be reported as a running game.
  ASSERT_FALSE(again.ok());
  EXPECT_TRUE(again.error().chain().starts_with("не удалось записать " + program.string() +
                                                ": injected failure of rename"))
      << again.error().chain();
}

// The scenario's journal, changed by `change` and written over the one set up.
void rewrite_journal(const fs::path& root, void (*change)(Journal& journal)) {
  // Built anew, so each change starts from the intact journal. The signature covers only the
  // manifest's text: a change of the writes or deletes leaves it valid, and such a case has to be
  // refused for its content.
  Journal journal = test::small_update().journal;
  change(journal);
  test::write_journal(root, journal);
}

// Each case spoils one thing in a set-up that recover could otherwise complete. The answer is
// false and not an error, and the files stay as they were found.
TEST(Recover, NothingToCompleteAnswersFalse) {
  const auto scenario = test::small_update();
  struct Case {
    const char* name;
    void (*spoil)(const fs::path& root);
  };
  const std::vector<Case> cases = {
      {"no journal", [](const fs::path& root) { fs::remove(root / "brenvo/update/journal.json"); }},
      {"a journal that is not JSON",
       [](const fs::path& root) { test::write_file(root / "brenvo/update/journal.json", "{"); }},
      {"a missing blob",
       [](const fs::path& root) {
         fs::remove(root / "brenvo/update/staging" / base::sha256_hex("hl-2"));
       }},
      {"a damaged blob",
       [](const fs::path& root) {
         // "hl-3" is as long as "hl-2", 4 bytes, so comparing sizes would not notice it; only the
         // hash does.
         test::write_file(root / "brenvo/update/staging" / base::sha256_hex("hl-2"), "hl-3");
       }},
      {"a folder in place of a blob",
       [](const fs::path& root) {
         const fs::path blob = root / "brenvo/update/staging" / base::sha256_hex("hl-2");
         fs::remove(blob);
         // The name is there, but a folder has no content to hash; this too must end in false and
         // not in an error.
         fs::create_directory(blob);
       }},
      {"a manifest without its signature",
       [](const fs::path& root) {
         rewrite_journal(root, [](Journal& j) { j.signature = "untrusted comment: none\n"; });
       }},
      {"a manifest signed by another key",
       [](const fs::path& root) {
         // A well-formed signature of the right text, made with a key other than the one recover
         // is given.
         rewrite_journal(root,
                         [](Journal& j) { j.signature = test::SigningKey().sign(j.manifest); });
       }},
      {"a manifest changed after signing",
       [](const fs::path& root) {
         // One added space is enough, because the signature covers the text byte for byte and not
         // its meaning.
         rewrite_journal(root, [](Journal& j) { j.manifest.insert(j.manifest.size() - 1, " "); });
       }},
      {"a write its manifest does not list",
       [](const fs::path& root) {
         rewrite_journal(root, [](Journal& j) {
           // The entry reuses the content "hl-2", whose blob is staged, so neither a missing nor a
           // damaged blob explains the refusal, only the path that the manifest lacks.
           j.writes.push_back(test::entry_of({"cstrike/extra.cfg", "hl-2"}));
         });
       }},
      {"a write of other content than its manifest's",
       [](const fs::path& root) {
         rewrite_journal(root, [](Journal& j) {
           // The path stays one that the manifest lists, while size and hash are taken from other
           // content. Comparing paths alone would let this through.
           j.writes[0] = test::entry_of({j.writes[0].path, "dust-2"});
         });
       }},
      {"a delete the installed manifest does not list",
       [](const fs::path& root) {
         rewrite_journal(root,
                         [](Journal& j) { j.deletes.push_back("cstrike/screenshots/shot.bmp"); });
       }},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    scenario.set_up(dir.path());
    c.spoil(dir.path());
    // Taken after the spoiling, so that the comparison shows only what recover itself did.
    const auto before = test::files_under(dir.path());
    auto recovered = recover(dir.path(), test::scenario_public_key());
    ASSERT_TRUE(recovered.ok()) << c.name << ": " << recovered.error().chain();
    EXPECT_FALSE(*recovered) << c.name;
    EXPECT_EQ(test::files_under(dir.path()), before) << c.name;
  }
}

TEST(Recover, APlantedJournalChangesNothingInsideOrOutside) {
  const std::vector<test::BuildFile> files = {{"hl.exe", "hl"}};
  const std::string manifest = test::manifest_text(2, files);
  // The hash of the blob staged below. Its content "planted" has 7 bytes, which is the size given
  // in the entries, so the blob itself is in order.
  const std::string planted_sha = base::sha256_hex("planted");
  struct Case {
    const char* name;
    Journal (*journal)(const std::string& manifest, const std::string& sha,
                       const fs::path& outside);
  };
  const std::vector<Case> cases = {
      {"a write to ../outside",
       [](const std::string& m, const std::string& sha, const fs::path&) {
         // hl.exe stands before the path that leads outside. If entries were checked only as they
         // are carried out, hl.exe would be overwritten before the refusal, so the whole journal
         // has to be checked first.
         return Journal{m, "", {{"hl.exe", 7, sha}, {"../outside/victim", 7, sha}}, {}};
       }},
      {"a write to an absolute path",
       [](const std::string& m, const std::string& sha, const fs::path& outside) {
         // Joining an absolute path to the root with the / operator of std::filesystem drops the
         // root, so the result would be the outside file itself.
         return Journal{m, "", {{"hl.exe", 7, sha}, {(outside / "victim").string(), 7, sha}}, {}};
       }},
      {"a delete of ../outside",
       [](const std::string& m, const std::string& sha, const fs::path&) {
         // The same order for deletes: hl.exe would already be gone when the second path is
         // refused.
         return Journal{m, "", {{"hl.exe", 7, sha}}, {"hl.exe", "../outside/victim"}};
       }},
      {"a delete of an absolute path",
       [](const std::string& m, const std::string& sha, const fs::path& outside) {
         return Journal{m, "", {{"hl.exe", 7, sha}}, {(outside / "victim").string()}};
       }},
      {"a blob named by a path",
       [](const std::string& m, const std::string&, const fs::path&) {
         return Journal{m, "", {{"hl.exe", 7, "../../../outside/victim"}}, {}};
       }},
      {"an invalid manifest",
       [](const std::string&, const std::string& sha, const fs::path&) {
         return Journal{"{}", "", {{"hl.exe", 7, sha}}, {"hl.exe"}};
       }},
  };
  for (const Case& c : cases) {
    test::TempDir top;
    // Build and outside folder share one temporary parent, so a single snapshot taken from the top
    // covers both.
    const fs::path root = top / "build";
    const fs::path outside = top / "outside";
    test::install_build(root, 1, files);
    test::write_file(outside / "victim", "not the launcher's");
    test::stage_blobs(root, {{"x", "planted"}});
    // Signed as it stands, so that what refuses it is the journal's content.
    Journal journal = c.journal(manifest, planted_sha, outside);
    journal.signature = test::scenario_key().sign(journal.manifest);
    test::write_journal(root, journal);
    const auto before = test::files_under(top.path());

    auto recovered = recover(root, test::scenario_public_key());
    ASSERT_TRUE(recovered.ok()) << c.name << ": " << recovered.error().chain();
    EXPECT_FALSE(*recovered) << c.name;
    EXPECT_EQ(test::files_under(top.path()), before) << c.name;
  }
}

TEST(Recover, CompletesAnUpdateCutShortAfterTheState) {
  test::TempDir dir;
  const auto scenario = test::small_update();
  scenario.set_up(dir.path());
  // The first run got as far as the state; the journal and the staging folder are still there.
  Report first;
  ASSERT_TRUE(
      apply(dir.path(), scenario.journal, scenario.installed_manifest(), false, first).ok());
  // apply removed the journal and the staging folder when it finished. Putting both back gives the
  // folder of a run killed between writing the state and cleaning up.
  test::write_journal(dir.path(), scenario.journal);
  test::stage_blobs(dir.path(), scenario.new_files);

  // The manifest on disk is already the new one, and the files the journal deletes are gone.
  // recover still has to accept those deletes here, although it refuses unlisted ones elsewhere.
  auto recovered = recover(dir.path(), test::scenario_public_key());
  ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
  EXPECT_TRUE(*recovered);
  EXPECT_EQ(test::game_files(dir.path()), scenario.expected);
  expect_finished(dir.path(), 2);
  // Nothing left to do.
  auto again = recover(dir.path(), test::scenario_public_key());
  ASSERT_TRUE(again.ok());
  // The first recovery removed the journal, so there is nothing to complete and the answer is
  // false.
  EXPECT_FALSE(*again);
}

TEST(Recover, AFifoInPlaceOfAnEmptyFileIsReplacedWithoutReadingIt) {
  test::TempDir dir;
  const auto scenario = test::small_update();
  scenario.set_up(dir.path());
  // Opening a pipe without a writer for reading would wait for one for ever.
  fs::create_directories(dir / "cstrike");
  // mkfifo fails if the name is taken, so this also shows that the set-up has not put the file
  // there. On Linux a pipe has size 0, the same as the empty file, so the size cannot tell them
  // apart.
  ASSERT_EQ(::mkfifo((dir / "cstrike/empty.txt").c_str(), 0644), 0);

  auto recovered = recover(dir.path(), test::scenario_public_key());
  ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
  EXPECT_TRUE(*recovered);
  EXPECT_TRUE(fs::is_regular_file(dir / "cstrike/empty.txt"));
  EXPECT_EQ(test::game_files(dir.path()), scenario.expected);
}

TEST(SteamFolder, RefusedByNameOrByItsOwnFiles) {
  test::TempDir dir;
  fs::create_directories(dir / "plain");
  // An empty file is enough: its presence marks the folder, not its content.
  test::write_file(dir / "windows/steam.exe", "");
  test::write_file(dir / "linux/steam.sh", "");
  struct Case {
    fs::path root;
    bool refused;
  };
  // A name counts only as a whole path component, in any letter case: STEAMAPPS/ is refused,
  // mysteamapps is not. The steamapps folders are never created here, so the name alone decides,
  // while windows and linux are refused for the files inside them.
  const std::vector<Case> cases = {
      {dir / "plain", false},
      {dir / "not-created-yet", false},
      {dir / "SteamApps/common/Half-Life", true},
      {dir / "steamapps", true},
      {dir / "STEAMAPPS/", true},
      {dir / "mysteamapps/x", false},
      {dir / "windows", true},
      {dir / "linux", true},
  };
  for (const Case& c : cases) {
    auto checked = refuse_steam_folder(c.root);
    EXPECT_EQ(!checked.ok(), c.refused) << c.root;
    if (!checked.ok()) {
      EXPECT_EQ(checked.error().text(),
                "это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)");
      EXPECT_EQ(UpdateError::find(checked.error())->kind, UpdateError::Kind::SteamFolder);
    }
  }
  // The check only looks: a folder that does not exist yet is accepted and not created.
  EXPECT_FALSE(fs::exists(dir / "not-created-yet"));
}

TEST(UpdateErrorKinds, TextsAndRecognitionBeneathContext) {
  struct Case {
    base::Error error;
    UpdateError::Kind kind;
    std::string text;
  };
  // replay takes the installed serial first and the offered one second: replay(7, 5) reads "serial
  // 5 < 7".
  const std::vector<Case> cases = {
      {UpdateError::launcher_too_old("0.3"), UpdateError::Kind::LauncherTooOld,
       "для этой версии сборки нужен лаунчер 0.3 или новее"},
      {UpdateError::replay(7, 5), UpdateError::Kind::Replay,
       "манифест старше установленного (serial 5 < 7), не ставлю"},
      {UpdateError::game_running("hl.exe"), UpdateError::Kind::GameRunning,
       "hl.exe занят: закройте игру, обновление применится после выхода"},
      {UpdateError::not_installed(), UpdateError::Kind::NotInstalled,
       "сборка в этой папке не установлена"},
      {UpdateError::steam_folder(), UpdateError::Kind::SteamFolder,
       "это папка Steam: сборку туда не ставим, Steam-версию не трогаем (С-5)"},
  };
  for (const Case& c : cases) {
    // Two layers of context lie over the error, so find has to search down the chain and not just
    // look at the outermost error.
    const base::Error wrapped = c.error.context("/games/brenvo").context("установка");
    const auto found = UpdateError::find(wrapped);
    ASSERT_TRUE(found.has_value()) << c.text;
    EXPECT_EQ(found->kind, c.kind);
    // The text is the error's own, without the context put around it.
    EXPECT_EQ(found->text, c.text);
  }
  // An ordinary error with a cause beneath it is searched as well and gives no match.
  EXPECT_FALSE(UpdateError::find(base::Error("other", base::Error("cause"))).has_value());
}

}  // namespace
