// The hourly build check on the fake clock, against the stand-in's build file server.

#include "src/game_build/hourly_check.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/game_build/build_fixture.h"

namespace {

using namespace std::chrono_literals;
using client_build::Job;
using test::BuildFile;
using Strings = std::vector<std::string>;

const std::vector<BuildFile> kBuild = {{"hl.exe", "game"}, {"cstrike/maps/de_dust2.bsp", "map"}};
const std::vector<BuildFile> kNextBuild = {{"hl.exe", "game"},
                                           {"cstrike/maps/de_dust2.bsp", "map v2"}};

test::ManifestFields second_serial() {
  test::ManifestFields fields;
  fields.serial = 2;
  return fields;
}

TEST(RepairDue, AtAWeekAndNotBefore1970OrForAVerificationAhead) {
  using std::chrono::system_clock;
  const system_clock::time_point now{std::chrono::seconds(1704067200)};
  const struct {
    system_clock::time_point now;
    std::uint64_t full_check_at;
    bool due;
  } cases[] = {
      {now, 0, true},
      {now, 1704067200 - 604799, false},
      {now, 1704067200 - 604800, true},
      {now, 1704067200, false},
      {now, 1704067200 + 1000, false},
      {system_clock::time_point{}, 0, false},
      {system_clock::time_point{} - 1s, 0, false},
      {system_clock::time_point{std::chrono::seconds(604800)}, 0, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client_build::repair_due(c.now, c.full_check_at), c.due)
        << c.now.time_since_epoch().count() << " " << c.full_check_at;
  }
}

class HourlyCheck : public test::BuildFixture {
 protected:
  void start_loop(std::uint64_t full_check_at) {
    start_build(fmt::format(R"({{"build_full_check_at": {}}})", full_check_at));
    app_->runtime().spawn(client_build::build_check_loop(app_->build_services()));
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
  }

  // Moves the clock on and waits until the loop sleeps again, its pass (if one was due) done.
  void pass_time(std::chrono::seconds delay) {
    clock_.advance(delay);
    ASSERT_TRUE(clock_.wait_for_sleepers(1));
  }

  // The next pass starts at the wall time it will then be.
  std::uint64_t wall_after(std::chrono::seconds delay) const {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                          (clock_.wall_now() + delay).time_since_epoch())
                                          .count());
  }
  void set_full_check_at(std::uint64_t at) {
    ASSERT_TRUE(app_->settings().update([at](Settings& s) { s.build_full_check_at = at; }).ok());
  }

  // Manifest fetches so far: one for each check and one for each job.
  std::size_t manifest_fetches() {
    std::size_t count = 0;
    for (const auto& r : service_.server().requests()) count += r.path.ends_with(".minisig");
    return count;
  }
  // The jobs seen in the "build" events so far, each run once.
  Strings jobs() const {
    Strings out;
    const base::json::Value* last = nullptr;
    const auto events = build_events();
    for (const auto& e : events) {
      if (!e["job"].is_null() && (last == nullptr || (*last)["job"] != e["job"])) {
        out.push_back(e["job"]);
      }
      last = &e;
    }
    return out;
  }
};

TEST_F(HourlyCheck, FirstPassAfter15SecondsThenAnHourAfterEachPassEnds) {
  publish(kBuild);
  lay_out(kBuild);
  start_loop(wall_after(0s));

  pass_time(14s);
  EXPECT_EQ(manifest_fetches(), 0u);
  pass_time(1s);
  EXPECT_EQ(manifest_fetches(), 1u);
  EXPECT_TRUE(jobs().empty());

  // An update the next pass finds and installs, taking a while on the clock.
  publish(kNextBuild, second_serial());
  service_.hold_build_files();
  clock_.advance(3600s);
  ASSERT_TRUE(service_.wait_for_held_build_requests(1));
  clock_.advance(100s);
  service_.release_build_files();
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  EXPECT_EQ(jobs(), Strings{"update"});
  EXPECT_EQ(client_build::installed_build(folder())->version, "1.0.2");
  EXPECT_EQ(manifest_fetches(), 3u);

  // The hour counts from the end of that pass.
  pass_time(3599s);
  EXPECT_EQ(manifest_fetches(), 3u);
  pass_time(1s);
  EXPECT_EQ(manifest_fetches(), 4u);
  EXPECT_EQ(jobs(), Strings{"update"});
}

TEST_F(HourlyCheck, RepairsWhenTheLastFullCheckIsAWeekOld) {
  publish(kBuild);
  lay_out(kBuild);
  start_loop(wall_after(15s) - 604799);
  pass_time(15s);
  EXPECT_EQ(manifest_fetches(), 1u);
  EXPECT_TRUE(jobs().empty());

  const std::uint64_t second_pass = wall_after(3600s);
  set_full_check_at(second_pass - 604800);
  pass_time(3600s);
  EXPECT_EQ(jobs(), Strings{"repair"});
  EXPECT_EQ(app_->settings().get().build_full_check_at, second_pass);

  // A verification ahead of the clock (set back since) is not old.
  set_full_check_at(wall_after(3600s) + 1000);
  pass_time(3600s);
  EXPECT_EQ(jobs(), Strings{"repair"});
  EXPECT_EQ(manifest_fetches(), 4u);

  // Due together with an update, the repair alone runs and brings the update with it.
  publish(kNextBuild, second_serial());
  set_full_check_at(0);
  pass_time(3600s);
  EXPECT_EQ(jobs(), (Strings{"repair", "repair"}));
  EXPECT_EQ(client_build::installed_build(folder())->version, "1.0.2");
  EXPECT_EQ(test::read_file(folder() / "cstrike/maps/de_dust2.bsp"), "map v2");
}

TEST_F(HourlyCheck, DoesNothingWhileTheBuildIsBusyTheGameRunsOrTheCheckFails) {
  publish(kBuild);
  start_loop(0);  // a repair is due at every pass
  pass_time(15s);
  EXPECT_EQ(manifest_fetches(), 0u);  // nothing installed

  lay_out(kBuild);
  auto install = manager().begin_job(Job::install);
  ASSERT_TRUE(install.ok());
  pass_time(3600s);
  install->finish(base::ok());
  {
    auto claim = manager().begin_launch();
    ASSERT_TRUE(claim.ok());
    pass_time(3600s);
  }
  auto game = std::make_shared<test::GameControl>();
  manager().keep_game(std::make_unique<test::FakeGame>(game));
  pass_time(3600s);
  EXPECT_EQ(manifest_fetches(), 0u);
  EXPECT_TRUE(build_events().empty());

  game->answer = test::GameControl::exited;
  tree_.withdraw("stable");
  pass_time(3600s);
  EXPECT_EQ(manifest_fetches(), 0u);
  ASSERT_EQ(build_events().size(), 1u);
  EXPECT_FALSE(build_events()[0]["error"].is_null());
  EXPECT_TRUE(jobs().empty());

  publish(kBuild);
  pass_time(3600s);
  EXPECT_EQ(jobs(), Strings{"repair"});
}

TEST_F(HourlyCheck, StartsWithTheBackgroundTasks) {
  publish(kBuild);
  lay_out(kBuild);
  start_build();
  app_->start_background_tasks();
  ASSERT_TRUE(clock_.wait_for_sleepers(2));
  clock_.advance(15s);
  for (auto until = std::chrono::steady_clock::now() + 20s;
       jobs().empty() && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(jobs(), Strings{"repair"});  // never verified before
  EXPECT_TRUE(clock_.wait_for_sleepers(2));
}

}  // namespace
