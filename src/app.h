#pragma once

// The application: the shared state that start-up creates, the command registry and the
// runtime, which every frame builds and then drives. Objects are created in start-up's order;
// each lives until the application ends, and commands and tasks borrow it.
//
//   App app(config, sink, folders, clock);   // shared state of the first half, commands added
//   RETURN_IF_ERROR(app.setup());            // the data folder and what lives in it
//   ... the frame builds its own parts (tray) ...
//   app.start_background_tasks();
//   ... calls reach app.commands().invoke(...) ...

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "client/base/json.h"
#include "client/base/result.h"
#include "src/alerts.h"
#include "src/app_config.h"
#include "src/commands.h"
#include "src/events.h"
#include "src/platform/known_folders.h"
#include "src/runtime/clock.h"
#include "src/runtime/runtime.h"
#include "src/settings.h"

namespace app {

class App {
 public:
  App(Config config, events::Sink& events, const platform::KnownFolders& folders,
      runtime::Clock& clock, runtime::Runtime::Options runtime_options = {});
  // Stops the runtime before the shared state goes, so no task runs against freed objects.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The second half of start-up, once, before the first call is dispatched: resolves the
  // per-user data folder (without creating it) and reads "settings.json" there.
  base::Result<void> setup();
  // Starts the background tasks, in start-up's order.
  void start_background_tasks();

  const Config& config() const { return config_; }
  runtime::Runtime& runtime() { return *runtime_; }
  runtime::Clock& clock() { return clock_; }
  const commands::Registry& commands() const { return commands_; }

  // Sends an event to every page and listener.
  base::Result<void> emit(std::string_view event, const base::json::Value& payload) {
    return events_.emit(event, payload);
  }

  // The per-user data folder ("settings.json" and friends live there). After setup().
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // Shared state, in the order start-up creates it.
  alerts::Alerts& alerts() { return alerts_; }
  settings::Store& settings() { return *settings_; }  // after setup()

 private:
  void register_commands();

  // First, so it is destroyed last: suspended tasks are torn down with it and may still
  // reach the primitives of the shared state below.
  std::unique_ptr<runtime::Runtime> runtime_;
  Config config_;
  events::Sink& events_;
  const platform::KnownFolders& folders_;
  runtime::Clock& clock_;
  commands::Registry commands_;

  alerts::Alerts alerts_;

  std::filesystem::path data_dir_;
  std::optional<settings::Store> settings_;
};

}  // namespace app
