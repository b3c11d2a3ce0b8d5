#include "src/shell/settings_commands.h"

#include <condition_variable>
#include <future>

#include <gtest/gtest.h>

#include "src/app/app.h"
#include "tests/support/app_doubles.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;

app::Config test_config() {
  app::Config config = app::Config::compiled_in();
  config.app_id = "test.brenvo";
  return config;
}

class SettingsCommands : public testing::Test {
 protected:
  void SetUp() override {
    app_ =
        std::make_unique<app::App>(test_config(), sink_, folders_, urls_, dialog_, clock_,
                                   runtime::Runtime::Options{.workers = 1, .blocking_threads = 1});
  }

  // Starts the application, with "settings.json" holding `file` when given.
  void start(std::optional<std::string> file = std::nullopt) {
    if (file) test::write_file(settings_path(), *file);
    ASSERT_TRUE(app_->setup().ok());
    alerts_.emplace(app_->alerts().subscribe());
  }

  fs::path settings_path() const { return dir_ / "roaming" / "test.brenvo" / "settings.json"; }

  commands::Answer call(std::string_view name, std::string_view args = "{}") {
    std::promise<commands::Answer> answer;
    app_->commands().invoke(name, *base::json::parse(args),
                            [&answer](commands::Answer a) { answer.set_value(std::move(a)); });
    return answer.get_future().get();
  }

  bool poller_woken() { return alerts_->has_changed(); }

  test::TempDir dir_;
  test::FixedFolders folders_{dir_.path()};
  test::FakeUrlOpener urls_;
  test::FakeFolderDialog dialog_;
  test::RecordingSink sink_;
  test::FakeClock clock_;
  std::unique_ptr<app::App> app_;
  std::optional<alerts::Alerts::Subscription> alerts_;
};

TEST_F(SettingsCommands, GetSettingsAnswersTheRecordInFileOrder) {
  start(R"({"channel":"beta","telemetry":false})");
  auto answer = call("get_settings");
  ASSERT_TRUE(answer.ok);
  Settings expected;
  expected.channel = settings::Channel::beta;
  expected.telemetry = false;
  expected.build_resolution_pending = false;
  expected.play_choice_done = true;
  EXPECT_EQ(answer.value.dump(), settings::to_json(expected).dump());
  EXPECT_EQ(answer.value.begin().key(), "telemetry");
  EXPECT_FALSE(poller_woken());
}

TEST_F(SettingsCommands, AnEmptyPatchRewritesTheFileAndWakesNobody) {
  start();
  EXPECT_FALSE(fs::exists(settings_path()));
  auto answer = call("set_settings", R"({"value":{}})");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, settings::to_json(Settings{}));
  EXPECT_EQ(test::read_file(settings_path()), settings::to_file_text(Settings{}));
  EXPECT_FALSE(poller_woken());
}

TEST_F(SettingsCommands, APatchChangesItsFieldsOnlyAndIsSavedFirst) {
  start();
  auto answer = call("set_settings", R"({"value":{
      "telemetry": null, "close_to_tray": false, "channel": "beta", "game": "steam",
      "download_limit_mbps": 50, "play_choice_done": true, "stretch_aspect": true,
      "launch_custom": "-console", "launch_freq": 1}})");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  Settings expected;
  expected.close_to_tray = false;
  expected.channel = settings::Channel::beta;
  expected.game = settings::GameChoice::steam;
  expected.download_limit_mbps = 50;
  expected.play_choice_done = true;
  expected.stretch_aspect = true;
  expected.launch_custom = "-console";
  expected.launch_freq = 1;
  EXPECT_EQ(answer.value, settings::to_json(expected));  // telemetry null: unchanged
  EXPECT_EQ(settings::read_file(settings_path()), expected);
  EXPECT_EQ(call("get_settings").value, answer.value);
  EXPECT_FALSE(poller_woken());
}

TEST_F(SettingsCommands, TouchingMessageAlertsWakesThePollerEvenWithoutAChange) {
  start();
  auto answer = call("set_settings", R"({"value":{"message_alerts":false}})");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(poller_woken());
  EXPECT_EQ(alerts_->counter(), 1u);  // a reset
  // Null leaves the field alone and is no touch.
  ASSERT_TRUE(call("set_settings", R"({"value":{"message_alerts":null}})").ok);
  EXPECT_FALSE(poller_woken());
}

struct RefusedPatch {
  const char* name;
  const char* args;
  const char* failure;
};

class SettingsCommandsRefuse : public SettingsCommands,
                               public testing::WithParamInterface<RefusedPatch> {};

TEST_P(SettingsCommandsRefuse, BeforeAnythingChanges) {
  start();
  auto answer = call("set_settings", GetParam().args);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, Value(GetParam().failure));
  EXPECT_FALSE(fs::exists(settings_path()));
  EXPECT_FALSE(poller_woken());
  EXPECT_EQ(call("get_settings").value, settings::to_json(Settings{}));
}

INSTANTIATE_TEST_SUITE_P(
    Patches, SettingsCommandsRefuse,
    testing::Values(
        RefusedPatch{"LauncherOwnField", R"({"value":{"message_alerts":true,"build_dir":"/x"}})",
                     "invalid args `value` for command `set_settings`: unknown member `build_dir`"},
        RefusedPatch{"WrongType", R"({"value":{"telemetry":"false"}})",
                     "invalid args `value` for command `set_settings`: telemetry: expected a "
                     "boolean, found string \"false\""},
        RefusedPatch{"EnumerationOutsideItsSet", R"({"value":{"game":"Steam"}})",
                     "invalid args `value` for command `set_settings`: game: expected one of "
                     "\"auto\", \"steam\", \"build\", found string \"Steam\""},
        RefusedPatch{"U32Beyond", R"({"value":{"launch_freq":4294967296}})",
                     "invalid args `value` for command `set_settings`: launch_freq: expected an "
                     "unsigned 32-bit integer, found number 4294967296"},
        RefusedPatch{"NotARecord", R"({"value":[]})",
                     "invalid args `value` for command `set_settings`: expected an object, found "
                     "an array"},
        RefusedPatch{"NoValue", R"({"patch":{}})",
                     "invalid args `value` for command `set_settings`: command set_settings "
                     "missing required key value"}),
    [](const auto& i) { return i.param.name; });

TEST_F(SettingsCommands, AFailedWriteFailsTheCommandAndKeepsTheOldRecord) {
  start();
  ASSERT_TRUE(call("set_settings", R"({"value":{"launch_freq":60}})").ok);
  const Value before = call("get_settings").value;
  fs::create_directory(settings_path().string() + ".brenvo-tmp");

  auto set = call("set_settings", R"({"value":{"launch_freq":75,"message_alerts":true}})");
  EXPECT_FALSE(set.ok);
  EXPECT_EQ(set.value, Value(settings_path().string() + ".brenvo-tmp"));
  EXPECT_FALSE(poller_woken());
  auto reset = call("reset_resolution");
  EXPECT_FALSE(reset.ok);
  EXPECT_EQ(reset.value, set.value);
  EXPECT_EQ(call("get_settings").value, before);
}

TEST_F(SettingsCommands, ResetResolutionAsksForItAgain) {
  start("{}");  // an earlier player: not pending
  auto answer = call("reset_resolution");
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_TRUE(settings::read_file(settings_path()).build_resolution_pending);
  EXPECT_EQ(call("get_settings").value["build_resolution_pending"], true);
}

TEST_F(SettingsCommands, SetupFailsWhenTheDataFolderIsUnknown) {
  folders_.fail_with("не найдена папка пользователя");
  auto setup = app_->setup();
  ASSERT_FALSE(setup.ok());
  EXPECT_EQ(setup.error().chain(), "не найдена папка пользователя");
}

}  // namespace
