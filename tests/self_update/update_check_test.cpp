// The launcher's own updates in the application: the check with its cache and channel rules,
// the loop and the focus check on the fake clock, the three commands and their events.

#include "src/self_update/update_check.h"

#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/app_fixture.h"
#include "tests/support/launcher_release.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using settings::Channel;
using telemetry::EventType;

const std::string kVersionPath = "/v1/launcher/version";
const std::string kNoRecord(updater::kNoValidRelease);

// Runs the whole application with a fake clock, a local service and a sink that records events. A
// test first calls start_updates(), then publish() to set what the service offers, and then
// triggers checks or installs and looks at answers, requests, events and queued telemetry.
class Updates : public test::AppFixture {
 protected:
  void SetUp() override {
    fs::create_directories(temp_);
    env_.set("TMPDIR", temp_.string());
  }
  // The exit hook writes to exits_, a member of this class, and members here are destroyed before
  // those of the base. Ending the application first keeps it from using them too late.
  void TearDown() override { app_.reset(); }

  // The application with self-update switched on (or off), the exit hook only counting.
  void start_updates(bool enabled = true) {
    // The public key is the switch: without one in the configuration, updates stay off.
    app::Config with = config();
    if (enabled) with.updater_public_key = test::updater_key(key_);
    start(std::nullopt, with);
    // The updater belongs to the application, so the hook can only be set after start().
    app_->self_updater().set_exit_hook([this] { ++exits_; });
  }

  // A release of `version` on `channel`, its installer signed for that version unless told
  // otherwise.
  void publish(const std::string& channel, const std::string& version,
               std::string notes = "Что нового", std::optional<std::string> signed_for = {}) {
    // Each version has its own path, yet all serve the same bytes; only the version stated in the
    // signature tells them apart.
    const std::string path = "/releases/" + version + ".run";
    service_.serve_download(path, {.bytes = installer_, .pieces = 3});
    service_.set_launcher_release(
        channel, test::release_record(
                     version, service_.url() + path,
                     test::release_signature(key_, installer_,
                                             test::version_comment(signed_for.value_or(version))),
                     notes));
  }

  // max_age is the age below which the last check's answer may be used again; without a value the
  // service is asked anyway.
  base::Result<std::optional<update::UpdateInfo>> check(
      std::optional<runtime::Clock::duration> max_age) {
    return test::run_task(app_->runtime().executor(),
                          update::check(app_->update_services(), max_age));
  }
  // The version of what a check answered, "none" for no update, or the error's text.
  std::string checked(std::optional<runtime::Clock::duration> max_age) {
    auto answer = check(max_age);
    if (!answer) return answer.error().chain();
    return *answer ? (*answer)->version : "none";
  }

  // Returns before the answer is there, so a test can act while the command runs. The promise is
  // shared because the callback may be called after this function has returned, and a promise
  // can't be copied.
  std::future<commands::Answer> call_later(std::string_view name) {
    auto answer = std::make_shared<std::promise<commands::Answer>>();
    auto future = answer->get_future();
    app_->commands().invoke(name, Value::object(),
                            [answer](commands::Answer a) { answer->set_value(std::move(a)); });
    return future;
  }

  void set_channel(Channel channel) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(app_->settings().update([&](Settings& s) { s.channel = channel; }).ok());
  }

  std::size_t version_requests() const { return service_.request_count(kVersionPath); }

  std::vector<test::RecordingSink::Event> events(const std::string& name) const {
    std::vector<test::RecordingSink::Event> found;
    for (auto& e : sink_.events()) {
      if (e.name == name) found.push_back(e);
    }
    return found;
  }

  // Waits (in real time, bounded) until `count` events named `name` were sent.
  bool wait_for_events(const std::string& name, std::size_t count) const {
    // 5000 turns of 2 ms give at least 10 s before the wait is given up.
    for (int i = 0; i < 5000; ++i) {
      if (events(name).size() >= count) return true;
      std::this_thread::sleep_for(2ms);
    }
    return false;
  }

  // The "update_error" events telemetry queued, as "code: message".
  std::vector<std::string> update_errors() const {
    std::vector<std::string> found;
    for (const auto& e : app_->telemetry().queued()) {
      if (e.type == EventType::update_error) {
        found.push_back(e.code.value_or("-") + ": " + e.message.value_or("-"));
      }
    }
    return found;
  }

  // The shape of both the "update" event and the commands' answers, so one expected value serves
  // for either.
  static Value info(const std::string& channel, const std::string& version, Value notes) {
    Value v = Value::object();
    v["channel"] = channel;
    v["version"] = version;
    v["notes"] = std::move(notes);
    return v;
  }

  test::SigningKey key_;
  const fs::path temp_ = dir_ / "tmp";
  test::ScopedEnv env_;
  const std::string installer_ = test::fake_installer(dir_ / "record.txt");
  int exits_ = 0;
};

// Each case puts a fresh check at age zero, lets the fake clock run and counts whether the next
// check reaches the service.
TEST_F(Updates, ACheckAnswersFromItsCacheOnlyWhileTheLastCheckIsYoungEnough) {
  start_updates();
  publish("stable", "0.3.0");
  struct Case {
    const char* name;
    bool last_failed;
    std::optional<runtime::Clock::duration> max_age;
    runtime::Clock::duration elapsed;
    bool other_channel;
    bool goes_to_network;
  };
  // An age equal to the limit is already too old: 21599 s is answered from the cache, 21600 s, or
  // 6 h, is not. After a failure the limit is 60 s for loop and focus alike, so 59 s still counts
  // as young. Another channel's result doesn't count at any age.
  const std::vector<Case> cases = {
      {"loop, 6 h less a second", false, update::kLoopMaxAge, 21599s, false, false},
      {"loop, 6 h", false, update::kLoopMaxAge, 21600s, false, true},
      {"focus, 5 min less a second", false, update::kFocusMaxAge, 299s, false, false},
      {"focus, 5 min", false, update::kFocusMaxAge, 300s, false, true},
      {"loop after a failure, 59 s", true, update::kLoopMaxAge, 59s, false, false},
      {"loop after a failure, 60 s", true, update::kLoopMaxAge, 60s, false, true},
      {"focus after a failure, 59 s", true, update::kFocusMaxAge, 59s, false, false},
      {"focus after a failure, 60 s", true, update::kFocusMaxAge, 60s, false, true},
      {"the page, at once", false, std::nullopt, 0s, false, true},
      {"focus, the other channel, at once", false, update::kFocusMaxAge, 0s, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Brings every case back to stable with a check that can't use the cache, whatever the case
    // before left behind.
    set_channel(Channel::stable);
    ASSERT_EQ(checked(std::nullopt), "0.3.0");
    // The failure falls at the same instant as the success before it, so only the failure itself
    // can account for the shorter limit. Status 0 gives the service its normal answers back.
    if (c.last_failed) {
      service_.set_launcher_version_status(503);
      ASSERT_EQ(checked(std::nullopt), kNoRecord);
      service_.set_launcher_version_status(0);
    }
    clock_.advance(c.elapsed);
    if (c.other_channel) set_channel(Channel::beta);
    // Counted after the preparation, so that the checks made above are left out.
    const std::size_t before = version_requests();
    // A cached answer still gives the update found before, also after a failed check.
    EXPECT_EQ(checked(c.max_age), c.other_channel ? "none" : "0.3.0");
    EXPECT_EQ(version_requests(), before + (c.goes_to_network ? 1 : 0));
  }
}

TEST_F(Updates, TheLoopChecksAfter10sThenEvery6HoursAnd60sAfterAFailure) {
  start_updates();
  publish("stable", "0.3.0", "  Исправления\n");
  app_->start_background_tasks();
  // The clock may move only when all three are asleep; advancing earlier could miss a task that
  // has not yet begun its wait.
  ASSERT_TRUE(clock_.wait_for_sleepers(
      3));  // the telemetry sender, the hourly build check and the update loop
  clock_.advance(9s);
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  EXPECT_EQ(version_requests(), 0u);

  clock_.advance(1s);
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 1));
  // The loop sleeps again only after its check is done, so the event can be read at once. The
  // notes keep their spaces and newline.
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  ASSERT_EQ(events("update").size(), 1u);
  EXPECT_EQ(events("update")[0].payload, info("stable", "0.3.0", "  Исправления\n"));

  // Turns before the 6 hours are up answer from the cache.
  clock_.advance(21540s);
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  EXPECT_EQ(version_requests(), 1u);

  service_.set_launcher_version_status(500);
  clock_.advance(60s);  // 6 hours after the check: to the network, which fails
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 2));
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  EXPECT_EQ(update_errors(), std::vector<std::string>{"check: " + kNoRecord});

  service_.set_launcher_version_status(0);
  clock_.advance(60s);  // a failed check is retried at the next turn
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 3));
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  // One more turn, 60 s after a success: the short limit applied only to the failure, so no fourth
  // request is made.
  clock_.advance(60s);
  ASSERT_TRUE(clock_.wait_for_sleepers(3));
  EXPECT_EQ(version_requests(), 3u);
  EXPECT_EQ(events("update").size(), 2u);  // the failure told the page nothing
}

TEST_F(Updates, GainingFocusChecksOnceTheLastCheckIs5MinutesOld) {
  start_updates();
  publish("stable", "0.3.0");
  update::on_window_focus(app_->update_services());
  // on_window_focus() does not wait for its check. The first one has to be over before the clock
  // moves, or its age would not be 300 s at the second.
  ASSERT_TRUE(wait_for_events("update", 1));  // sent as the check ends
  clock_.advance(300s);
  update::on_window_focus(app_->update_services());
  ASSERT_TRUE(wait_for_events("update", 2));
  EXPECT_EQ(version_requests(), 2u);
}

TEST_F(Updates, ChecksRunOneAtATime) {
  start_updates();
  publish("stable", "0.3.0");
  service_.hold_launcher_version();
  auto first = call_later("check_update");
  // The held request shows that the first check has the lock before the other two begin.
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 1));
  // checked() blocks its thread until the answer comes, so it needs a thread of its own while this
  // one goes on.
  auto focus = std::async(std::launch::async, [this] { return checked(update::kFocusMaxAge); });
  auto page = call_later("check_update");
  // Both wait for the lock instead of asking the service themselves.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(version_requests(), 1u);
  service_.release_launcher_version();

  const Value expected = info("stable", "0.3.0", "Что нового");
  EXPECT_EQ(first.get().value, expected);
  EXPECT_EQ(page.get().value, expected);
  EXPECT_EQ(focus.get(), "0.3.0");
  // The page's check asks the service again; the focus check took the first one's answer.
  EXPECT_EQ(version_requests(), 2u);
  EXPECT_EQ(service_.most_version_requests_at_once(), 1u);
}

TEST_F(Updates, AChannelSwitchDuringACheckDropsItsOutcome) {
  start_updates();
  publish("stable", "0.3.0");
  publish("beta", "0.4.0-beta.1");

  service_.hold_launcher_version();
  auto during = call_later("check_update");
  // The request must be on its way before the channel changes; otherwise the check would simply
  // start on beta.
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 1));
  set_channel(Channel::beta);
  service_.release_launcher_version();
  EXPECT_EQ(during.get().value, Value(nullptr));  // nothing stored for beta
  EXPECT_TRUE(events("update").empty());
  EXPECT_EQ(call("update_info").value, Value(nullptr));

  // The next turn of the loop checks beta over the network.
  EXPECT_EQ(checked(update::kLoopMaxAge), "0.4.0-beta.1");
  EXPECT_EQ(version_requests(), 2u);
  ASSERT_EQ(events("update").size(), 1u);

  // A check for stable that ends on beta answers beta's stored update and stores nothing.
  set_channel(Channel::stable);
  service_.hold_launcher_version();
  during = call_later("check_update");
  ASSERT_TRUE(service_.wait_for_requests(kVersionPath, 3));
  set_channel(Channel::beta);
  service_.release_launcher_version();
  EXPECT_EQ(during.get().value, info("beta", "0.4.0-beta.1", "Что нового"));
  EXPECT_EQ(events("update").size(), 1u);
  // Neither of the stable checks stored anything, so going back to stable brings up no update.
  set_channel(Channel::stable);
  EXPECT_EQ(call("update_info").value, Value(nullptr));
}

TEST_F(Updates, WhatACheckFindsReplacesWhatThePageWasToldUnlessItFails) {
  start_updates();
  // Notes of nothing but white space reach the page as null.
  publish("stable", "0.3.0", " \n\t ");
  // update_info only reads what is stored, so it gives null until a check has run.
  EXPECT_EQ(call("update_info").value, Value(nullptr));
  EXPECT_EQ(call("check_update").value, info("stable", "0.3.0", nullptr));
  EXPECT_EQ(call("update_info").value, info("stable", "0.3.0", nullptr));

  // A failure leaves the update found before and tells the page nothing.
  service_.set_launcher_version_status(502);
  auto failed = call("check_update");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.value, kNoRecord);
  EXPECT_EQ(call("update_info").value, info("stable", "0.3.0", nullptr));
  EXPECT_EQ(update_errors(), std::vector<std::string>{"check: " + kNoRecord});

  // An equal version is no update: the stored one goes.
  service_.set_launcher_version_status(0);
  // Only a successful check may clear the stored update: here the service answers properly but
  // offers nothing newer.
  publish("stable", "0.2.16");
  EXPECT_EQ(call("check_update").value, Value(nullptr));
  EXPECT_EQ(call("update_info").value, Value(nullptr));
  // So does it for 204.
  publish("stable", "0.3.0");
  ASSERT_EQ(call("check_update").value["version"], "0.3.0");
  service_.set_launcher_release("stable", std::nullopt);
  EXPECT_EQ(call("check_update").value, Value(nullptr));
  EXPECT_EQ(call("update_info").value, Value(nullptr));

  // Four events for five checks: found, gone, found again with the default notes, gone again. The
  // failed check in between sent none.
  std::vector<Value> payloads;
  for (const auto& e : events("update")) payloads.push_back(e.payload);
  EXPECT_EQ(payloads, (std::vector<Value>{info("stable", "0.3.0", nullptr), nullptr,
                                          info("stable", "0.3.0", "Что нового"), nullptr}));
}

TEST_F(Updates, InstallReportsProgressStartsTheInstallerAndEndsTheLauncher) {
  start_updates();
  publish("stable", "0.3.0");
  ASSERT_TRUE(call("check_update").ok);
  // Uses the update stored by check_update; the install does not look for a release by itself.
  auto answer = call("install_update");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, Value(nullptr));
  EXPECT_EQ(exits_, 1);
  EXPECT_EQ(test::wait_for_file(dir_ / "record.txt"), "installer\n--passive\n/R\n");

  const auto progress = events("update-progress");
  ASSERT_FALSE(progress.empty());
  // "downloaded" is a running count here, unlike the piece lengths the updater reports, so it must
  // rise with every event and end at the installer's size.
  std::uint64_t last = 0;
  for (const auto& e : progress) {
    EXPECT_GT(e.payload["downloaded"].get<std::uint64_t>(), last);
    last = e.payload["downloaded"].get<std::uint64_t>();
    EXPECT_EQ(e.payload["total"], installer_.size());
    EXPECT_EQ(e.payload.begin().key(), "downloaded");
  }
  EXPECT_EQ(last, installer_.size());
  EXPECT_TRUE(update_errors().empty());
}

TEST_F(Updates, InstallRefusesWithoutAnUpdateForTheChannelOrWhileAnotherRuns) {
  start_updates();
  auto none = call("install_update");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.value, "обновления нет");

  publish("stable", "0.3.0");
  ASSERT_TRUE(call("check_update").ok);
  // The stored update belongs to stable and can't be installed while beta is selected. Switching
  // back makes it available again without a new check, as the next install shows.
  set_channel(Channel::beta);
  EXPECT_EQ(call("install_update").value, "обновления нет");
  set_channel(Channel::stable);

  // Holding the download keeps the first install busy. The second is refused at once and does not
  // wait its turn, unlike checks, which queue.
  service_.hold_downloads();
  auto first = call_later("install_update");
  ASSERT_TRUE(service_.wait_for_requests("/releases/0.3.0.run", 1));
  EXPECT_EQ(call("install_update").value, "обновление уже устанавливается");
  // Switching channels while the installer downloads stops the install.
  set_channel(Channel::beta);
  service_.release_downloads();
  // The channel is looked at again after the download, so the switch is noticed although the bytes
  // arrived in full.
  EXPECT_EQ(first.get().value, "канал обновлений изменился");

  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
  EXPECT_TRUE(test::private_folders(temp_).empty());
  // Refusals are queued as telemetry too, in the order they happened: before any check, on beta,
  // during the first install, and the first install itself.
  EXPECT_EQ(update_errors(),
            (std::vector<std::string>{"install: обновления нет", "install: обновления нет",
                                      "install: обновление уже устанавливается",
                                      "install: канал обновлений изменился"}));
}

TEST_F(Updates, AnInstallerThatDoesNotVerifyIsRefusedAndNothingRuns) {
  start_updates();
  // The signature is good for the bytes but states 0.2.10. The check still offers 0.3.0, because
  // signatures are examined only when the installer is downloaded.
  publish("stable", "0.3.0", "n", "0.2.10");
  ASSERT_TRUE(call("check_update").ok);
  const std::string refused = "the installer's signature was made for version 0.2.10, not 0.3.0";
  EXPECT_EQ(call("install_update").value, refused);
  EXPECT_EQ(exits_, 0);
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
  EXPECT_EQ(update_errors(), std::vector<std::string>{"install: " + refused});
  // The update is still offered: the player may try again.
  EXPECT_EQ(call("update_info").value["version"], "0.3.0");
}

TEST_F(Updates, WithoutAKeyNothingIsCheckedOrInstalled) {
  start_updates(false);
  publish("stable", "0.3.0");
  app_->start_background_tasks();
  // With updates on there are three sleepers; two mean that the update loop was not started.
  ASSERT_TRUE(clock_.wait_for_sleepers(2));  // the telemetry sender and the hourly build check
  update::on_window_focus(app_->update_services());
  // Long enough for the loop's first check, had there been a loop.
  clock_.advance(10s);
  EXPECT_EQ(call("check_update").value, Value(nullptr));
  EXPECT_EQ(call("update_info").value, Value(nullptr));
  EXPECT_EQ(call("install_update").value, "обновления нет");
  EXPECT_EQ(version_requests(), 0u);
  EXPECT_TRUE(events("update").empty());
}

// A key of white space alone counts as none. With other text in it updates are on, whatever
// newlines surround it; the key itself is not decoded at this point.
TEST(UpdatesEnabled, NeedsAKeyThatIsNotBlank) {
  app::Config config;
  EXPECT_FALSE(update::updates_enabled(config));
  config.updater_public_key = " \n\t";
  EXPECT_FALSE(update::updates_enabled(config));
  config.updater_public_key = "\nRWQ...key\n";
  EXPECT_TRUE(update::updates_enabled(config));
}

}  // namespace
