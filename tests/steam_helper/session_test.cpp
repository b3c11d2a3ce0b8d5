/*
 * Runs whole Steam sessions inside the test process against variants of a fake Steam library. The
 * fake appends its calls to a log file named by an environment variable, and the tests add their
 * own lines to the same log, so one list shows the order of loading, waiting, shutdown and
 * unloading. What the session prints goes to a string stream and is checked separately. The last
 * test covers loading alone, with files that are no library.
 */
#include "steam-helper/session.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/fake_steam_api/fake_steam_api.h"
#include "tests/support/process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using steam_helper::run_session;
using steam_helper::ServerAddress;

const ServerAddress kServer = {0x01020304, 27015};

// Points the fake at a log of this test for the time of the test.
class SessionInProcess : public testing::Test {
 protected:
  void SetUp() override {
    env_.set(test::kFakeSteamLogVariable, log_.string());
    env_.set(test::kFakeSteamFavoritesVariable, std::nullopt);
  }

  // No log file means nothing has been called since the last removal, so it reads as an empty
  // list.
  std::vector<std::string> calls() const {
    if (!fs::exists(log_)) return {};
    return test::lines_of(test::read_file(log_));
  }
  // Appends and closes at once, so the line lands after the fake's earlier calls and before its
  // later ones.
  void note(const std::string& line) const { std::ofstream(log_, std::ios::app) << line << '\n'; }

  // Must stay ahead of log_, whose initializer uses it; members are built in order of declaration.
  test::TempDir dir_;
  fs::path log_ = dir_ / "steam.log";
  test::ScopedEnv env_;
};

TEST_F(SessionInProcess, UnloadsEveryVariantBeforeReturning) {
  for (const std::string& variant : test::kFakeSteamApiVariants) {
    SCOPED_TRACE(variant);
    // Each variant starts from an empty log; otherwise the counts of "load" would add up across
    // the loop.
    fs::remove(log_);
    const std::string path = test::fake_steam_api(variant).string();
    std::ostringstream out;
    const auto session = run_session(path, kServer, 0, out, [](std::uint64_t) {});
    // Missing or null matchmaking and a missing shutdown do not fail the session; every variant
    // not named here must.
    EXPECT_EQ(session.ok(), variant == "full" || variant == "no_matchmaking" ||
                                variant == "matchmaking_null" || variant == "no_shutdown");

    // With RTLD_NOLOAD, dlopen answers a handle only for a library already in the process, so null
    // proves that the session let go of its last reference.
    EXPECT_EQ(::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still loaded";
    const std::vector<std::string> seen = calls();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), "load");
    EXPECT_TRUE(seen.back().starts_with("unload ")) << seen.back();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "load"), 1);
    // Zero passes as well; the bound rules out a second shutdown.
    EXPECT_LE(std::count(seen.begin(), seen.end(), "SteamAPI_Shutdown"), 1);
  }
}

// One run: the fake's variant, the seconds asked for, and whether the sleep callback should be
// called.
struct HoldCase {
  const char* variant;
  std::uint64_t hold;
  bool waits;
};

TEST_F(SessionInProcess, HoldsOnlyAfterAVerifiedAddAndBeforeTheShutdown) {
  // A hold of 0 skips the wait even after a good add, and a dropped add skips it even though 5
  // seconds were asked for.
  const HoldCase cases[] = {{"full", 5, true}, {"full", 0, false}, {"add_dropped", 5, false}};
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(std::string(c.variant) + " " + std::to_string(c.hold));
    fs::remove(log_);
    std::ostringstream out;
    std::vector<std::uint64_t> slept;
    (void)run_session(test::fake_steam_api(c.variant).string(), kServer, c.hold, out,
                      [&](std::uint64_t seconds) {
                        // Records the wait instead of sleeping, both as a number and as a log line
                        // that can be placed against the shutdown.
                        slept.push_back(seconds);
                        note("sleep " + std::to_string(seconds));
                      });
    const std::vector<std::string> lines = test::lines_of(out.str());
    const std::string waiting = "Жду 5 с (посмотрите статус в списке друзей Steam)…";
    if (!c.waits) {
      EXPECT_TRUE(slept.empty());
      EXPECT_EQ(std::find(lines.begin(), lines.end(), waiting), lines.end());
      continue;
    }
    EXPECT_EQ(slept, std::vector<std::uint64_t>{5});
    // Guards the indexing from the end below, which would run off a shorter list.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.end()[-3], "Проверка: сервер есть в Избранном Steam для CS 1.6");
    EXPECT_EQ(lines.end()[-2], waiting);
    EXPECT_EQ(lines.end()[-1], "SteamAPI_Shutdown: готово");
    const std::vector<std::string> seen = calls();
    ASSERT_GE(seen.size(), 3u);
    // The final entry is left for the fake's unload line, so the tail reads: sleep 5,
    // SteamAPI_Shutdown, unload.
    EXPECT_EQ(seen.end()[-3], "sleep 5");
    EXPECT_EQ(seen.end()[-2], "SteamAPI_Shutdown");
  }
}

TEST(SteamApiLoad, NamesThePathAndTheLoadersReason) {
  test::TempDir dir;
  test::write_file(dir / "libsteam_api.so", "not a library");
  const std::string path = (dir / "libsteam_api.so").string();
  const auto api = steam_helper::load_steam_api(path);
  ASSERT_FALSE(api.ok());
  // The path comes twice: once from the message's own prefix and once from the loader's text,
  // which starts with the file name.
  EXPECT_TRUE(api.error().chain().starts_with("не загрузилась " + path + ": " + path + ": "))
      << api.error().chain();
  // An empty name would give the program itself.
  EXPECT_EQ(steam_helper::load_steam_api("").error().chain(), "не загрузилась : empty file name");
}

}  // namespace
