// The back end's side of its contract with the page, written where the page's tests read it
// (BRENVO_CONTRACT_DIR, which CTest hands them): the commands the registry holds and the events
// the back end sends, beside the names the page knows that no part of the back end serves yet;
// and the failure texts of the build's checks and jobs as the real back end words them, each
// with the kind the page must read it as.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/shell/events.h"
#include "tests/game_build/build_fixture.h"

namespace {

namespace fs = std::filesystem;
using base::json::Value;
using test::BuildFile;

// The page's commands and events that the back end does not serve yet. The issues that build
// them take them off this list.
const std::vector<std::string> kNotRegisteredYet = {
    "account",
    "add_steam_favorite",
    "cancel_login",
    "community_request",
    "create_shortcuts",
    "equip",
    "fetch_listing",
    "game_running",
    "game_status",
    "inventory",
    "local_favorites",
    "login",
    "logout",
    "monitor_info",
    "play",
    "play_menu",
    "profile",
    "profile_avatar",
    "request_pings",
    "set_local_favorite",
    "shortcuts_exist",
    "steam_favorites",
};
const std::vector<std::string> kNotSentYet = {"favorites", "game", "ping", "server-connected"};

const fs::path kContractDir = BRENVO_CONTRACT_DIR;

void write_fixture(std::string_view name, const Value& value) {
  test::write_file(kContractDir / name, value.dump(2));
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

class BackendContract : public test::BuildFixture {
 protected:
  // The failure of one call, as the page receives it.
  std::string failure_of(std::string_view command, std::string_view args = "{}") {
    const commands::Answer answer = call(command, args);
    EXPECT_FALSE(answer.ok) << command << " " << args << " succeeded";
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  void add_build_error(std::string_view kind, std::string_view what, std::string text) {
    build_errors_.push_back({{"kind", kind}, {"case", what}, {"text", std::move(text)}});
  }

  Value build_errors_ = Value::array();
};

TEST_F(BackendContract, TheCommandsAndEventsAreWrittenForThePage) {
  start();
  const std::vector<std::string> registered = app_->commands().names();
  const std::vector<std::string> sent(events::kNames.begin(), events::kNames.end());
  for (const std::string& name : kNotRegisteredYet) {
    EXPECT_FALSE(contains(registered, name)) << name << " is registered: take it off the list";
  }
  for (const std::string& name : kNotSentYet) {
    EXPECT_FALSE(contains(sent, name)) << name << " is sent: take it off the list";
  }
  Value names = Value::object();
  names["commands"] = registered;
  names["unregistered_commands"] = kNotRegisteredYet;
  names["events"] = sent;
  names["unsent_events"] = kNotSentYet;
  write_fixture("names.json", names);
}

TEST_F(BackendContract, TheBuildsFailureTextsAreWrittenForThePage) {
  const std::vector<BuildFile> build = {{"hl.exe", "game"}, {"cstrike/liblist.gam", "game"}};

  start_build();
  add_build_error("channelMissing", "no manifest on the channel", failure_of("build_check"));

  service_.server().set_faults(test::Faults{.status = 503});
  add_build_error("network", "the build server answers 503", failure_of("build_check"));
  service_.server().set_faults(test::Faults{});

  publish(build);
  service_.server().set_faults(test::Faults{.cut_after = 10});
  add_build_error("network", "the manifest cut off", failure_of("build_check"));
  service_.server().set_faults(test::Faults{});

  // Every attempt at the files breaks off: the job gives up after its attempts.
  service_.server().set_faults(test::Faults{.cut_chance = 1, .cut_under = "/build/files/"});
  add_build_error("network", "the files cut off", failure_of("build_run", R"({"job":"install"})"));
  service_.server().set_faults(test::Faults{});

  test::write_file(tree_.root() / "channels" / "stable.json.minisig", key_.sign("another text"));
  add_build_error("corrupt", "a signature that does not match", failure_of("build_check"));

  test::ManifestFields newer;
  newer.serial = 2;
  newer.min_launcher = "9.0";
  publish(build, newer);
  add_build_error("launcherRequired", "a build for a newer launcher",
                  failure_of("build_run", R"({"job":"install"})"));

  test::ManifestFields huge;
  huge.serial = 3;
  tree_.publish(huge, std::vector<test::ListedFile>{
                          {"cstrike/huge.wad", std::uint64_t{1} << 50, std::string(64, 'a')}});
  add_build_error("diskFull", "a build larger than the disk",
                  failure_of("build_run", R"({"job":"install"})"));

  add_build_error("other", "nothing installed to remove",
                  failure_of("build_uninstall", R"({"removeUser":false})"));

  ASSERT_TRUE(app_->settings().set_build_dir(dir_ / "steamapps" / "common" / "cs").ok());
  add_build_error("other", "a folder of Steam", failure_of("build_run", R"({"job":"install"})"));

  // Nothing listens on the API base's port.
  app::Config unreachable = build_config();
  {
    test::HttpServer gone;
    unreachable.api_base = gone.url() + "/v1";
  }
  start(std::nullopt, unreachable);
  add_build_error("network", "the build server does not answer", failure_of("build_check"));

  write_fixture("build_errors.json", build_errors_);
}

}  // namespace
