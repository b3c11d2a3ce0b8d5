#pragma once

// An application whose build file server is the stand-in's "/build", serving a build tree
// signed by a key made for the test, which the application carries as its build key.

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "src/game_build/check.h"
#include "src/game_build/game_process.h"
#include "src/game_build/install_job.h"
#include "src/game_build/installed.h"
#include "src/game_build/manager.h"
#include "src/game_build/uninstall.h"
#include "tests/support/app_fixture.h"
#include "tests/support/build_tree.h"
#include "tests/support/run_task.h"
#include "tests/support/signing.h"

namespace test {

// A game process whose answers the test sets.
struct GameControl {
  enum Answer { running, exited, unanswerable };
  std::atomic<Answer> answer{running};
  std::atomic<int> asked{0};
};

class FakeGame final : public client_build::GameProcess {
 public:
  explicit FakeGame(std::shared_ptr<GameControl> control) : control_(std::move(control)) {}
  base::Result<bool> exited() override {
    ++control_->asked;
    switch (control_->answer.load()) {
      case GameControl::running:
        return false;
      case GameControl::exited:
        return true;
      case GameControl::unanswerable:
        break;
    }
    return base::Error("no such process");
  }

 private:
  std::shared_ptr<GameControl> control_;
};

class BuildFixture : public AppFixture {
 protected:
  BuildFixture() { service_.serve_build(tree_.root()); }

  app::Config build_config() const {
    app::Config c = config();
    c.build_public_key = key_.public_key_file();
    return c;
  }
  void start_build(std::optional<std::string> settings = std::nullopt) {
    start(std::move(settings), build_config());
  }
  // The default build folder of the fixture's folders.
  std::filesystem::path folder() const { return dir_ / "local" / "BRENVO" / "CS 1.6"; }

  std::string publish(const std::vector<BuildFile>& files, ManifestFields fields = {}) {
    return tree_.publish(fields, files);
  }
  // Lays a build out in the folder as an install leaves it: the files and the installed
  // manifest, with a signature and an update folder beside it.
  void lay_out(const std::vector<BuildFile>& files, ManifestFields fields = {}) {
    for (const BuildFile& f : files) write_file(folder() / f.path, f.content);
    const std::string manifest = manifest_text(fields, files);
    write_file(folder() / "manifest.json", manifest);
    write_file(folder() / "manifest.json.minisig", key_.sign(manifest));
    write_file(folder() / "brenvo" / "update" / "state.json", "{}");
  }

  client_build::Manager& manager() { return app_->build_manager(); }

  base::Result<void> run_job(client_build::Job job) {
    return run_task(app_->runtime().executor(),
                    client_build::run_build_job(app_->build_services(), job));
  }
  base::Result<void> run_check() {
    return run_task(app_->runtime().executor(), client_build::check_build(app_->build_services()));
  }
  base::Result<void> run_uninstall(bool remove_user) {
    return run_task(app_->runtime().executor(),
                    client_build::run_uninstall_job(app_->build_services(), remove_user));
  }

  // The payloads of the "build" events so far.
  std::vector<base::json::Value> build_events() const {
    std::vector<base::json::Value> out;
    for (const auto& e : sink_.events()) {
      if (e.name == "build") out.push_back(e.payload);
    }
    return out;
  }
  // The codes of the queued telemetry events of one type.
  std::vector<std::string> telemetry_codes(telemetry::EventType type) const {
    std::vector<std::string> out;
    for (const auto& e : app_->telemetry().queued()) {
      if (e.type == type) out.push_back(e.code.value_or(""));
    }
    return out;
  }

  SigningKey key_;
  BuildTree tree_{dir_ / "server", key_};
};

}  // namespace test
