// An apply cut short anywhere, by a failed file operation or by the process being killed, is
// completed by recover: the folder ends with exactly the new build and the player's files.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "client/release/src/apply.h"
#include "tests/release/faulty_file_ops.h"
#include "tests/release/update_scenario.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace release::update;

void expect_complete(const fs::path& root, const test::UpdateScenario& scenario) {
  EXPECT_EQ(test::game_files(root), scenario.expected);
  EXPECT_EQ(test::shared_files(root), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root / "brenvo/update/journal.json"));
  const auto state = read_state(root);
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->serial, 2u);
  EXPECT_EQ(state->files, manifest_stamps(root, test::parse_manifest(scenario.journal.manifest)));
}

bool has_temporary_files(const fs::path& root) {
  for (const auto& [path, content] : test::files_under(root)) {
    if (path.ends_with(".brenvo-tmp")) return true;
  }
  return false;
}

// How apply puts files in place: under a second name of the staged blob, or, on a file system
// without hard links, as a flushed copy. Each way is cut short at every operation.
struct Placing {
  const char* name;
  bool links;
  int least_operations;  // an uncut apply of the small update takes more than this
};
constexpr Placing kPlacings[] = {{"second names", true, 30}, {"copies", false, 40}};

test::FaultyFileOps file_ops(const Placing& placing, test::FaultyFileOps::Rule fails) {
  test::FaultyFileOps ops(std::move(fails));
  if (!placing.links) ops.refuse_links();
  return ops;
}

int operations_of_an_uncut_apply(const test::UpdateScenario& scenario, const Placing& placing) {
  test::TempDir dir;
  scenario.set_up(dir.path());
  auto counting = file_ops(placing, [](std::string_view, int) { return false; });
  Report report;
  EXPECT_TRUE(
      apply(dir.path(), scenario.journal, scenario.installed_manifest(), false, report, counting)
          .ok());
  return counting.count();
}

TEST(ApplyFaults, RecoverCompletesAfterAnyFailedOperation) {
  const auto scenario = test::small_update();
  for (const Placing& placing : kPlacings) {
    SCOPED_TRACE(placing.name);
    const int total = operations_of_an_uncut_apply(scenario, placing);
    ASSERT_GT(total, placing.least_operations);
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      test::TempDir dir;
      scenario.set_up(dir.path());
      auto faulty = file_ops(placing, [n](std::string_view, int number) { return number == n; });
      Report report;
      auto applied =
          apply(dir.path(), scenario.journal, scenario.installed_manifest(), false, report, faulty);
      // A failed write leaves no temporary file behind.
      EXPECT_FALSE(has_temporary_files(dir.path()));

      auto recovered = recover(dir.path(), test::scenario_public_key());
      ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
      // Only the removal of the staging folder may fail without failing apply; then the update
      // is already complete.
      EXPECT_EQ(*recovered, !applied.ok());
      expect_complete(dir.path(), scenario);
    }
  }
}

TEST(ApplyFaults, ARecoveryCutShortIsCompletedByTheNext) {
  const auto scenario = test::small_update();
  for (const Placing& placing : kPlacings) {
    SCOPED_TRACE(placing.name);
    const int total = operations_of_an_uncut_apply(scenario, placing);
    // The first apply stops halfway; each recovery then stops at another operation.
    for (int n = 1; n <= total; ++n) {
      SCOPED_TRACE("operation " + std::to_string(n));
      test::TempDir dir;
      scenario.set_up(dir.path());
      auto halfway =
          file_ops(placing, [&](std::string_view, int number) { return number == total / 2; });
      Report report;
      ASSERT_FALSE(
          apply(dir.path(), scenario.journal, scenario.installed_manifest(), false, report, halfway)
              .ok());
      auto faulty = file_ops(placing, [n](std::string_view, int number) { return number == n; });
      (void)recover(dir.path(), test::scenario_public_key(), faulty);

      auto recovered = recover(dir.path(), test::scenario_public_key());
      ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
      expect_complete(dir.path(), scenario);
    }
  }
}

// Runs apply in a child process and kills it `delay` after it has begun; without a delay the
// child runs to its end. Answers how long the child ran.
std::chrono::nanoseconds apply_in_child(const fs::path& root, const test::UpdateScenario& scenario,
                                        std::optional<std::chrono::nanoseconds> delay) {
  int started[2];
  EXPECT_EQ(pipe(started), 0);
  const auto installed = scenario.installed_manifest();
  const pid_t child = fork();
  EXPECT_GE(child, 0);
  if (child == 0) {
    close(started[0]);
    Report report;
    const char go = 1;
    if (write(started[1], &go, 1) != 1) _exit(2);
    const bool ok = apply(root, scenario.journal, installed, false, report).ok();
    _exit(ok ? 0 : 1);
  }
  close(started[1]);
  char go = 0;
  EXPECT_EQ(read(started[0], &go, 1), 1);
  close(started[0]);
  const auto begin = std::chrono::steady_clock::now();
  if (delay) {
    std::this_thread::sleep_for(*delay);
    kill(child, SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (!delay) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  return std::chrono::steady_clock::now() - begin;
}

TEST(ApplyKilled, RecoverCompletesAfterAKillAtAnyPoint) {
  const auto scenario = test::large_update(/*seed=*/7);
  ASSERT_GT(scenario.journal.writes.size(), 250u);

  // How long an uncut apply takes here sets the range of the kill times.
  std::chrono::nanoseconds full;
  {
    test::TempDir dir;
    scenario.set_up(dir.path());
    full = apply_in_child(dir.path(), scenario, std::nullopt);
    expect_complete(dir.path(), scenario);
  }

  std::mt19937 random(11);
  constexpr int kRounds = 6;
  for (int round = 0; round < kRounds; ++round) {
    // Spread over the whole apply, each at a jittered point of its own stretch.
    const double at = (round + std::uniform_real_distribution<double>(0.0, 1.0)(random)) / kRounds;
    const auto delay = std::chrono::duration_cast<std::chrono::nanoseconds>(full * at);
    SCOPED_TRACE("killed after " + std::to_string(delay.count() / 1000) + " µs");
    test::TempDir dir;
    scenario.set_up(dir.path());
    apply_in_child(dir.path(), scenario, delay);

    auto recovered = recover(dir.path(), test::scenario_public_key());
    ASSERT_TRUE(recovered.ok()) << recovered.error().chain();
    // A kill between a temporary file's creation and its rename leaves that file behind (the
    // same as an atomic write cut short); game_files() does not count it.
    expect_complete(dir.path(), scenario);
  }
}

}  // namespace
