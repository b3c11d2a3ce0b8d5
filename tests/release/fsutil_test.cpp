/*
 * Runs the file helpers of release::fsutil against a real file system and checks both the result
 * they return and what they leave on disk. Tests that touch the disk build their starting state in
 * a test::TempDir of their own, so they share nothing and can run in any order. Several compare a
 * folder's whole listing, which catches a temporary file left behind as well as a missing target.
 * The InsideABuild tests start from a common layout with links that lead out of the build folder,
 * and check that the helpers do not follow them there.
 */
#include "client/release/src/fsutil.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "client/base/crypto.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::fsutil;

// Sorted because directory_iterator promises no order. Lists folders as well as files, one level
// deep, so an expected list has to name everything in the folder.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(JoinRel, AppendsEachComponent) {
  EXPECT_EQ(join_rel("/root", "cstrike/maps/de_dust2.bsp"),
            fs::path("/root/cstrike/maps/de_dust2.bsp"));
  EXPECT_EQ(join_rel("/root", "hl.exe"), fs::path("/root/hl.exe"));
  EXPECT_EQ(join_rel("rel", "a/b"), fs::path("rel/a/b"));
}

TEST(WriteAtomic, CreatesMissingFoldersAndReplacesContent) {
  test::TempDir dir;
  const fs::path target = dir / "new/folder/settings.json";
  ASSERT_TRUE(write_atomic(target, "first").ok());
  EXPECT_EQ(test::read_file(target), "first");
  // Empty content is a valid write: the target stays as a file of zero length and does not keep
  // the earlier bytes.
  ASSERT_TRUE(write_atomic(target, "").ok());
  EXPECT_EQ(test::read_file(target), "");
  EXPECT_EQ(names_in(dir / "new/folder"), std::vector<std::string>{"settings.json"});
}

TEST(WriteAtomic, LeftoverTemporaryMovesToNumberedNames) {
  test::TempDir dir;
  const fs::path target = dir / "settings.json";
  // Takes the first name a temporary would get. The write has to go on to a numbered name and must
  // neither reuse nor delete this file; the listing below also shows that the numbered one is gone
  // afterwards.
  test::write_file(dir / "settings.json.brenvo-tmp", "leftover");
  ASSERT_TRUE(write_atomic(target, "new").ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(test::read_file(dir / "settings.json.brenvo-tmp"), "leftover");
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"settings.json", "settings.json.brenvo-tmp"}));
}

TEST(WriteAtomic, GivesUpAfterTheThirtySecondNumberedName) {
  test::TempDir dir;
  const fs::path target = dir / "f";
  test::write_file(dir / "f.brenvo-tmp", "");
  // Together with the plain name this occupies all 33 candidates. The numbered names carry the
  // process id, so the test can only block them because write_atomic runs in this same process.
  // The error then names the last candidate tried, number 32.
  for (int n = 1; n <= 32; ++n) {
    test::write_file(
        dir / ("f." + std::to_string(::getpid()) + "." + std::to_string(n) + ".brenvo-tmp"), "");
  }
  auto r = write_atomic(target, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            (dir / ("f." + std::to_string(::getpid()) + ".32.brenvo-tmp")).string());
  EXPECT_FALSE(fs::exists(target));
}

TEST(WriteAtomic, AFolderNamedLikeTheTemporaryFailsAtOnce) {
  test::TempDir dir;
  fs::create_directory(dir / "f.brenvo-tmp");
  auto r = write_atomic(dir / "f", "x");
  ASSERT_FALSE(r.ok());
  // The error names the plain temporary, not a numbered one: only a leftover file makes the write
  // move on to the next name, while a folder there ends it.
  EXPECT_EQ(r.error().text(), (dir / "f.brenvo-tmp").string());
  EXPECT_NE(r.error().cause(), nullptr);
}

TEST(WriteAtomic, FailedRenameLeavesTargetAndNoTemporary) {
  test::TempDir dir;
  // A non-empty folder cannot be replaced by a file.
  const fs::path target = dir / "target";
  test::write_file(target / "inside", "keep");
  auto r = write_atomic(target, "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "не удалось записать " + target.string());
  EXPECT_EQ(test::read_file(target / "inside"), "keep");
  // The temporary was already written when the rename failed, so the failing path has to delete it
  // itself.
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"target"});
}

TEST(WriteAtomic, UncreatableParentNamesTheFolder) {
  test::TempDir dir;
  // A regular file where a parent folder is needed. The error names the folder that could not be
  // made, file/sub, and not the target below it.
  test::write_file(dir / "file", "");
  auto r = write_atomic(dir / "file/sub/x", "x");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), (dir / "file/sub").string());
}

TEST(WriteAtomic, ConcurrentWritersLeaveExactlyOneInput) {
  test::TempDir dir;
  const fs::path target = dir / "shared.json";
  std::vector<std::string> inputs;
  // Each input has its own letter and length, from 1000 bytes of 'a' to 1555 bytes of 'p' (1000 +
  // 15 * 37). A mix of two writers or a cut-off file therefore equals none of them.
  for (int i = 0; i < 16; ++i) inputs.push_back(std::string(1000 + i * 37, char('a' + i)));
  for (int round = 0; round < 20; ++round) {
    std::vector<std::thread> writers;
    std::atomic<int> failures = 0;
    for (const auto& input : inputs) {
      // Capturing by reference is sound here: input refers to an element of inputs, and the
      // threads are joined before failures goes out of scope. The count is atomic since all
      // writers share it.
      writers.emplace_back([&] {
        if (!write_atomic(target, input).ok()) ++failures;
      });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    const std::string content = test::read_file(target);
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), content), inputs.end());
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"shared.json"});
  }
}

TEST(WriteAtomic, ALinkIsReplacedUnlessTheCallerFollowsIt) {
  test::TempDir dir;
  // Kept as a dotfiles manager keeps it: a relative link, at the end of another link.
  const fs::path kept = dir / "dotfiles/mimeapps.list";
  test::write_file(kept, "old");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directories(dir / "config");
  fs::create_symlink("../dotfiles/mimeapps.list", dir / "config/mimeapps.list");
  // The chain is again.list → mimeapps.list → ../dotfiles/mimeapps.list. The relative step counts
  // from the folder that holds the link, not from the working directory, so following it wrongly
  // would miss the kept file.
  fs::create_symlink("mimeapps.list", dir / "config/again.list");

  for (const char* name : {"mimeapps.list", "again.list"}) {
    SCOPED_TRACE(name);
    const fs::path link = dir / "config" / name;
    // The link's name serves as the content, so each round writes something different and a write
    // that did nothing would show. The second round leaves "again.list" in the kept file, which a
    // check further down relies on.
    ASSERT_TRUE(write_atomic(link, name, Links::follow).ok());
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(test::read_file(kept), name);
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(names_in(dir / "dotfiles"), std::vector<std::string>{"mimeapps.list"});
  }

  // A link to a file not there yet leads to where the file is made.
  fs::create_symlink("../dotfiles/new.list", dir / "config/new.list");
  ASSERT_TRUE(write_atomic(dir / "config/new.list", "made", Links::follow).ok());
  EXPECT_TRUE(fs::is_symlink(dir / "config/new.list"));
  EXPECT_EQ(test::read_file(dir / "dotfiles/new.list"), "made");

  // Not asked to follow, the link itself is replaced and what it led to stays.
  ASSERT_TRUE(write_atomic(dir / "config/mimeapps.list", "own").ok());
  EXPECT_FALSE(fs::is_symlink(dir / "config/mimeapps.list"));
  EXPECT_EQ(test::read_file(dir / "config/mimeapps.list"), "own");
  EXPECT_EQ(test::read_file(kept), "again.list");

  // A loop of links is an error, and nothing is written.
  fs::create_symlink("loop-b", dir / "config/loop-a");
  fs::create_symlink("loop-a", dir / "config/loop-b");
  auto looped = write_atomic(dir / "config/loop-a", "x", Links::follow);
  ASSERT_FALSE(looped.ok());
  // The loop must also survive as it was: putting a regular file in place of loop-a would be the
  // behaviour without Links::follow.
  EXPECT_TRUE(fs::is_symlink(dir / "config/loop-a"));
}

TEST(WriteAtomic, KeepsThePermissionsOfTheFileItReplaces) {
  test::TempDir dir;
  const fs::path target = dir / "private.json";
  test::write_file(target, "old");
  // The write puts a new file in the target's place, and a new file would normally get its mode
  // from the umask. A private file must not become readable to others that way.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(write_atomic(target, "new").ok());
  EXPECT_EQ(test::read_file(target), "new");
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST(WriteAtomicAll, ReplacesEveryFileInOneGo) {
  test::TempDir dir;
  test::write_file(dir / "manifest.json", "old manifest");
  // Covers three starting points in one call: a file to replace, a new file beside it, and a new
  // file whose folders do not exist yet.
  const FileContent files[] = {{dir / "manifest.json", "manifest"},
                               {dir / "manifest.json.minisig", "signature"},
                               {dir / "brenvo/update/state.json", "state"}};
  ASSERT_TRUE(write_atomic_all(files).ok());
  for (const FileContent& f : files) EXPECT_EQ(test::read_file(f.path), f.bytes);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"brenvo", "manifest.json", "manifest.json.minisig"}));
  EXPECT_EQ(names_in(dir / "brenvo/update"), std::vector<std::string>{"state.json"});
}

TEST(WriteAtomicAll, AFailureLeavesTheFilesFromTheFailedOneOnAsTheyWere) {
  struct Case {
    const char* name;
    // Counted from 0, as an index into names: 1 is "second".
    int failing;                        // which of the three files fails
    std::string_view error;             // its error's own text, after the folder's path
    std::vector<std::string> replaced;  // which files hold the new content then
  };
  const Case cases[] = {
      // A non-empty folder cannot be replaced by a file: the renames before it stand.
      {"rename of the second", 1, "не удалось записать ", {"first"}},
      {"rename of the third", 2, "не удалось записать ", {"first", "second"}},
      // Nothing is renamed before every temporary file is written.
      {"temporary of the third", 2, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string names[] = {"first", "second", "third"};
    for (const std::string& name : names) test::write_file(dir / name, "old");
    const fs::path failing = dir / names[c.failing];
    // Makes room for a folder under the same name. The failing file's old content is gone from
    // here on, which is why the loop over the contents skips it.
    fs::remove(failing);
    // The two obstacles stop the call at different stages. A folder under the temporary's name
    // fails the writing stage, before any rename; a non-empty folder in place of the target lets
    // all three temporaries be written and fails only its own rename.
    if (c.error.empty()) {
      fs::create_directory(failing.string() + ".brenvo-tmp");
    } else {
      test::write_file(failing / "inside", "keep");
    }
    const FileContent files[] = {
        {dir / "first", "new"}, {dir / "second", "new"}, {dir / "third", "new"}};

    auto written = write_atomic_all(files);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().text(), c.error.empty() ? failing.string() + ".brenvo-tmp"
                                                      : std::string(c.error) + failing.string());
    // For the rename of "second", index 0 must read "new", index 1 is skipped and index 2 must
    // still read "old": the files are renamed in the order given, and the first failure ends the
    // call.
    for (int i = 0; i < 3; ++i) {
      if (i == c.failing) continue;
      const bool replaced =
          std::find(c.replaced.begin(), c.replaced.end(), names[i]) != c.replaced.end();
      EXPECT_EQ(test::read_file(dir / names[i]), replaced ? "new" : "old") << names[i];
    }
    // No temporary file is left but the folder that was in the way.
    for (const std::string& name : names_in(dir.path())) {
      EXPECT_TRUE(!name.ends_with(".brenvo-tmp") || fs::is_directory(dir / name)) << name;
    }
  }
}

TEST(LinkTempBeside, GivesTheFileASecondNameNamedLikeATemporary) {
  test::TempDir dir;
  test::write_file(dir / "staging/blob", "content");
  // Occupies the plain temporary name, so the link has to take number 1 and leave this file alone.
  test::write_file(dir / "game/hl.exe.brenvo-tmp", "leftover");
  auto linked = link_temp_beside(dir / "staging/blob", dir / "game/hl.exe");
  ASSERT_TRUE(linked.ok()) << linked.error().chain();
  ASSERT_TRUE(linked->has_value());
  EXPECT_EQ(**linked, dir / ("game/hl.exe." + std::to_string(::getpid()) + ".1.brenvo-tmp"));
  // equivalent() compares the file's identity, not its bytes, so a copy with the same content
  // would fail here.
  EXPECT_TRUE(fs::equivalent(**linked, dir / "staging/blob"));
  EXPECT_EQ(test::read_file(dir / "game/hl.exe.brenvo-tmp"), "leftover");
}

TEST(LinkTempBeside, NoSecondNameOnAnotherFileSystem) {
  test::TempDir dir;
  struct stat here {};
  struct stat shm {};
  // A hard link cannot cross file systems, so the test needs two of them. Equal device numbers
  // mean that the temporary folder is itself on the one at /dev/shm, and then there is nothing to
  // test.
  if (::stat(dir.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const fs::path elsewhere = fs::path("/dev/shm") / dir.path().filename();
  test::write_file(elsewhere / "blob", "content");
  auto linked = link_temp_beside(elsewhere / "blob", dir / "hl.exe");
  // Removed before the assertions, because a failing ASSERT leaves the test at once and TempDir
  // does not cover this folder.
  fs::remove_all(elsewhere);
  ASSERT_TRUE(linked.ok()) << linked.error().chain();
  // Another file system is reported as success without a path, which a caller can tell apart from
  // a real error. No half-made name may stay beside the target either.
  EXPECT_FALSE(linked->has_value());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A build folder with a link to a folder outside it ("linked" → "outside") and a link to a file
// ("cstrike/hl.cfg" → "outside/hl.cfg").
class InsideABuild : public ::testing::Test {
 protected:
  // Runs anew for each test, so one test may replace the links or rename folders without affecting
  // the next.
  InsideABuild() {
    test::write_file(outside / "x", "not the build's");
    test::write_file(outside / "hl.cfg", "not the build's");
    fs::create_directories(outside / "empty");
    fs::create_directories(root / "cstrike/maps");
    fs::create_directory_symlink(outside, root / "linked");
    fs::create_symlink(outside / "hl.cfg", root / "cstrike/hl.cfg");
  }
  // Maps each path under the outside folder to its content, with folders mapped to an empty
  // string. Comparing two such maps shows a file added, removed or changed through a link.
  std::map<std::string, std::string> outside_now() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(outside)) {
      out[e.path().lexically_relative(outside).string()] =
          e.is_regular_file() ? test::read_file(e.path()) : "";
    }
    return out;
  }

  // Must stay declared before root and outside, whose initialisers use it: members are initialised
  // in order of declaration.
  test::TempDir dir;
  const fs::path root = dir / "build";
  const fs::path outside = dir / "outside";
};

TEST_F(InsideABuild, NoPathLeadsThroughALinkInPlaceOfAFolder) {
  struct Case {
    const char* relative;
    bool inside;
  };
  // One pass over all the paths, as a manifest's files are walked, answers each alike.
  InsideRoot pass(root);
  // Only the folders on the way are checked, not the last component: "linked" and "cstrike/hl.cfg"
  // are links themselves and still pass, while "linked/x" goes through one and does not. Folders
  // that do not exist yet pass too. "linked/y" comes last to show that the answer for "linked"
  // itself does not carry over to paths below it.
  for (const Case c : {Case{"cstrike/maps/de_dust2.bsp", true}, Case{"not/made/yet.txt", true},
                       Case{"linked/x", false}, Case{"linked/deeper/x", false},
                       Case{"linked", true}, Case{"cstrike/hl.cfg", true},
                       Case{"cstrike/maps/other.bsp", true}, Case{"linked/y", false}}) {
    SCOPED_TRACE(c.relative);
    const auto joined = join_inside(root, c.relative);
    EXPECT_EQ(joined.has_value(), c.inside);
    if (joined) {
      EXPECT_EQ(*joined, join_rel(root, c.relative));
    }
    EXPECT_EQ(pass.join(c.relative), joined);
  }
  // Unlike join_inside, passes_link also counts the last component, so the same two links that
  // joined above are reported here.
  EXPECT_TRUE(passes_link(root, root / "linked"));
  EXPECT_TRUE(passes_link(root, root / "cstrike/hl.cfg"));
  EXPECT_FALSE(passes_link(root, root / "cstrike/maps"));
  EXPECT_FALSE(passes_link(root, root));
  // A path that is not under the root gets the same answer as one that leads through a link.
  EXPECT_TRUE(passes_link(root, dir / "elsewhere"));
}

TEST_F(InsideABuild, ALaterPassSeesAFolderThatTurnedIntoALink) {
  EXPECT_TRUE(InsideRoot(root).join("cstrike/maps/de_dust2.bsp").has_value());
  fs::rename(root / "cstrike/maps", root / "cstrike/maps.old");
  fs::create_directory_symlink(outside, root / "cstrike/maps");
  // Uses a new InsideRoot, not the one from before the swap, so no earlier answer about
  // cstrike/maps can apply.
  EXPECT_FALSE(InsideRoot(root).join("cstrike/maps/de_dust2.bsp").has_value());
}

TEST_F(InsideABuild, MakingFoldersReplacesALinkWithARealFolder) {
  const auto before = outside_now();
  ASSERT_TRUE(make_folders(root, root / "linked/sub").ok());
  EXPECT_FALSE(fs::is_symlink(root / "linked"));
  EXPECT_TRUE(fs::is_directory(root / "linked/sub"));
  // Shows that the link was removed as a link: neither was "sub" made in the folder it led to, nor
  // was anything deleted there.
  EXPECT_EQ(outside_now(), before);

  // Here the root itself does not exist yet and is made along with the folders below it.
  ASSERT_TRUE(make_folders(dir / "new-root", dir / "new-root/a/b").ok());
  EXPECT_TRUE(fs::is_directory(dir / "new-root/a/b"));

  // A regular file in the way is not replaced as a link is; the call fails with ENOTDIR and so
  // cannot destroy the file's content.
  test::write_file(root / "file", "");
  auto refused = make_folders(root, root / "file/sub");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), base::system_error(ENOTDIR).text());
}

TEST_F(InsideABuild, PruningStopsAtALink) {
  // Seen through the link this is an empty folder below the root, which pruning would otherwise
  // delete. Both the folder outside and the link have to stay.
  prune_empty_dirs(root, root / "linked/empty");
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
  EXPECT_TRUE(fs::is_symlink(root / "linked"));
}

TEST_F(InsideABuild, TheRealPathResolvesEveryLink) {
  EXPECT_EQ(*real_path(root / "linked"), fs::canonical(outside));
  // The part that exists is resolved and the missing rest is appended to it. The expected values
  // go through canonical() as well, since the temporary folder's own path may contain a link.
  EXPECT_EQ(*real_path(root / "linked/not/yet"), fs::canonical(outside) / "not/yet");
  EXPECT_EQ(*real_path(root / "cstrike/../cstrike/maps"), fs::canonical(root) / "cstrike/maps");
}

TEST(Sha256File, DigestsAndErrors) {
  test::TempDir dir;
  test::write_file(dir / "empty", "");
  EXPECT_EQ(*sha256_file(dir / "empty"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  // Larger than one read chunk.
  test::write_file(dir / "big", std::string(200'000, 'z'));
  EXPECT_EQ(*sha256_file(dir / "big"), base::sha256_hex(std::string(200'000, 'z')));
  auto missing = sha256_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  // The chain joins the error's own text, the path, with its cause, the system's message.
  EXPECT_EQ(missing.error().chain(),
            (dir / "missing").string() + ": No such file or directory (os error 2)");
}

TEST(IsLocked, OnlyABusyFileIsInUse) {
  test::TempDir dir;
  EXPECT_FALSE(is_locked(dir / "missing"));
  EXPECT_FALSE(is_locked(dir.path()));
  test::write_file(dir / "plain", "x");
  EXPECT_FALSE(is_locked(dir / "plain"));
  // A read-only file is not in use; the player must not be told to close the game.
  test::write_file(dir / "readonly", "x");
  // Opening this file for writing normally fails as it does for a running program, but with
  // EACCES, a matter of permissions, where a busy image gives ETXTBSY.
  fs::permissions(dir / "readonly", fs::perms::owner_read);
  EXPECT_FALSE(is_locked(dir / "readonly"));

  // The image of a running program is.
  const fs::path program = dir / "hl.exe";
  // Runs a copy, so that the busy image is a file inside the test's folder.
  fs::copy_file("/bin/sleep", program);
  fs::permissions(program, fs::perms::owner_all);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(program.c_str(), "hl.exe", "30", nullptr);
    // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
    // child inherited from the test process, which exit would run a second time.
    _exit(127);
  }
  bool locked = false;
  // fork returns before the child has necessarily reached execl, and until then the file is not
  // busy. Polls up to 200 times, 10 ms apart, so about two seconds at most.
  for (int i = 0; i < 200 && !locked; ++i) {
    locked = is_locked(program);
    if (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Ends the child before the result is checked, so it does not sleep on after a failure. waitpid
  // returns once the process is gone, which the second is_locked call needs in order to find the
  // file free.
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_TRUE(locked);
  EXPECT_FALSE(is_locked(program));
  // Asking must not alter the file: a check that opened it with truncation would have emptied it.
  EXPECT_EQ(test::read_file(dir / "plain"), "x");
}

TEST(FreeSpace, ExistingFolderAndMissingPath) {
  test::TempDir dir;
  auto free = free_space(dir.path());
  ASSERT_TRUE(free.ok());
  EXPECT_GT(*free, 0u);
  auto missing = free_space(dir / "missing");
  ASSERT_FALSE(missing.ok());
  // The system's message is the error's own text here, without the path that sha256_file puts in
  // front.
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
}

TEST(PruneEmptyDirs, RemovesEmptyFoldersUpToTheRoot) {
  test::TempDir dir;
  const fs::path root = dir / "root";
  fs::create_directories(root / "a/b/c");
  test::write_file(root / "a/keep", "x");
  // Removes c, then b, and stops at a, which still holds "keep".
  prune_empty_dirs(root, root / "a/b/c");
  EXPECT_FALSE(fs::exists(root / "a/b"));
  EXPECT_TRUE(fs::exists(root / "a/keep"));

  fs::create_directories(root / "x/y");
  // With the trailing slash the path's last component is empty and its parent_path() is x/y
  // itself, so a plain walk upwards would start one step off. Both folders have to go all the
  // same.
  prune_empty_dirs(root, root / "x/y/");
  EXPECT_FALSE(fs::exists(root / "x"));
  EXPECT_TRUE(fs::exists(root));

  // The root itself and anything outside it stay.
  fs::create_directories(dir / "outside/empty");
  prune_empty_dirs(root, root);
  prune_empty_dirs(root, dir / "outside/empty");
  // Begins with the root's components but leads out of it through "..", so comparing the prefix
  // alone would take it for a folder inside.
  prune_empty_dirs(root, root / "../outside/empty");
  EXPECT_TRUE(fs::exists(root));
  EXPECT_TRUE(fs::exists(dir / "outside/empty"));
}

TEST(FileStamp, SizeAndTruncatedMilliseconds) {
  test::TempDir dir;
  const fs::path f = dir / "f";
  test::write_file(f, "12345");
  // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is set.
  auto set_mtime = [&](time_t sec, long nsec) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  };
  set_mtime(0, 1'900'000);  // 1 ms + 0.9 ms after the epoch
  EXPECT_EQ(file_stamp(f), (Stamp{5, 1}));
  // 100 seconds before the epoch would be -100000 ms; the stamp holds 0 for it instead of a
  // negative or wrapped value.
  set_mtime(-100, 0);  // 1969
  EXPECT_EQ(file_stamp(f), (Stamp{5, 0}));
  // 1,700,000,000 s are 1,700,000,000,000 ms, and 123,456,789 ns add 123 whole milliseconds; the
  // remaining 456,789 ns are dropped.
  set_mtime(1'700'000'000, 123'456'789);
  EXPECT_EQ(file_stamp(f), (Stamp{5, 1'700'000'000'123u}));
  EXPECT_EQ(file_stamp(dir / "missing"), std::nullopt);
}

}  // namespace
