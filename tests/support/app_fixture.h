#pragma once

// An application under test: fixed folders, a fake URL opener and folder dialog, recorded
// events, a fake clock and the stand-in service as its API base.

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "src/app/app.h"
#include "tests/support/app_doubles.h"
#include "tests/support/fake_clock.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

namespace test {

class AppFixture : public testing::Test {
 protected:
  app::Config config() const {
    app::Config config = app::Config::compiled_in();
    config.app_id = "test.brenvo";
    config.api_base = service_.api_base();
    config.updater_public_key.clear();  // self-update off unless a test switches it on
    return config;
  }

  // Builds and sets up the application, with "settings.json" holding `settings` when given.
  void start(std::optional<std::string> settings = std::nullopt,
             std::optional<app::Config> with = std::nullopt) {
    if (settings) write_file(settings_path(), *settings);
    app_ =
        std::make_unique<app::App>(with ? *with : config(), sink_, folders_, urls_, dialog_, clock_,
                                   runtime::Runtime::Options{.workers = 2, .blocking_threads = 2});
    ASSERT_TRUE(app_->setup().ok());
  }

  std::filesystem::path settings_path() const {
    return dir_ / "roaming" / "test.brenvo" / "settings.json";
  }

  commands::Answer call(std::string_view name, std::string_view args = "{}") {
    std::promise<commands::Answer> answer;
    app_->commands().invoke(name, *base::json::parse(args),
                            [&answer](commands::Answer a) { answer.set_value(std::move(a)); });
    return answer.get_future().get();
  }

  TempDir dir_;
  FixedFolders folders_{dir_.path()};
  FakeUrlOpener urls_;
  FakeFolderDialog dialog_;
  RecordingSink sink_;
  FakeClock clock_;
  StandinService service_;
  std::unique_ptr<app::App> app_;
};

}  // namespace test
