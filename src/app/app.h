#pragma once

// The application: the owner of the shared state that start-up creates, the command registry
// and the runtime, which every frame builds and then drives. Objects are created in start-up's
// order; each lives until the application ends. A feature never sees the application: it is
// handed the services it uses (its own Services record, or the shared objects themselves) when
// its commands are registered and its tasks are started.
//
//   App app(config, sink, folders, urls, dialog, clock);  // the first half's shared state
//   app.attach_window(window);  // a frame with a window, before setup
//   RETURN_IF_ERROR(app.setup());  // the data folder, what lives in it, the commands
//   ... the frame builds its own parts (tray) ...
//   app.start_background_tasks();
//   ... calls reach app.commands().invoke(...) ...

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "client/base/json.h"
#include "client/base/result.h"
#include "src/game_build/manager.h"
#include "src/game_build/services.h"
#include "src/net/http.h"
#include "src/platform/folder_dialog.h"
#include "src/platform/known_folders.h"
#include "src/platform/url_opener.h"
#include "src/runtime/clock.h"
#include "src/runtime/runtime.h"
#include "src/self_update/self_updater.h"
#include "src/self_update/services.h"
#include "src/self_update/update_check.h"
#include "src/shell/alerts.h"
#include "src/shell/app_config.h"
#include "src/shell/commands.h"
#include "src/shell/deep_links.h"
#include "src/shell/diagnostics.h"
#include "src/shell/events.h"
#include "src/shell/settings.h"
#include "src/shell/telemetry.h"
#include "src/shell/window.h"

namespace app {

class App {
 public:
  // The start instant of the start-up timings is taken first thing here.
  App(Config config, events::Sink& events, const platform::KnownFolders& folders,
      platform::UrlOpener& url_opener, platform::FolderDialog& folder_dialog, runtime::Clock& clock,
      runtime::Runtime::Options runtime_options = {});
  // Stops the runtime before the shared state goes, so no task runs against freed objects.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The second half of start-up, once, before the first call is dispatched: resolves the
  // per-user data folder (without creating it), reads "settings.json" there, builds telemetry,
  // switched on or off by the settings, and registers the commands, whose features now have
  // every service they use.
  base::Result<void> setup();
  // Starts the background tasks, in start-up's order.
  void start_background_tasks();

  const Config& config() const { return config_; }
  runtime::Runtime& runtime() { return *runtime_; }
  runtime::Clock& clock() { return clock_; }
  const commands::Registry& commands() const { return commands_; }
  // The one transport every HTTP client of the launcher runs on.
  http::Transport& http() { return http_; }

  // Sends an event to every page and listener.
  base::Result<void> emit(std::string_view event, const base::json::Value& payload) {
    return events_.emit(event, payload);
  }

  // The frame's window; until one is attached (and in frames without one) calls do nothing.
  void attach_window(Window& window) { window_ = &window; }
  Window& window() { return *window_; }

  // The per-user data folder ("settings.json" and friends live there). After setup().
  const std::filesystem::path& data_dir() const { return data_dir_; }

  // The self-updater, registered with the launcher release key before the shared state.
  updater::SelfUpdater& self_updater() { return self_updater_; }

  // Shared state, in the order start-up creates it.
  diagnostics::Startup& startup() { return startup_; }
  update::Updates& updates() { return updates_; }
  client_build::Manager& build_manager() { return build_manager_; }
  alerts::Alerts& alerts() { return alerts_; }
  deep_links::PendingLink& pending_link() { return pending_link_; }
  settings::Store& settings() { return *settings_; }         // after setup()
  telemetry::Telemetry& telemetry() { return *telemetry_; }  // after setup()

  // What each feature is handed, made of the shared state above; after setup(). The frames
  // hand links and focus changes to the features through them.
  client_build::Services build_services();
  update::Services update_services();
  deep_links::Services link_services();
  diagnostics::Services diagnostics_services();

 private:
  void register_commands();

  // Before everything, so that its instant is the first thing taken.
  diagnostics::Startup startup_;
  // Before the shared state, so it is destroyed after it: suspended tasks are torn down with
  // it and may still reach the primitives of the shared state below.
  std::unique_ptr<runtime::Runtime> runtime_;
  // Next, so it ends the transfers still running once the runtime has stopped and before the
  // clients below go.
  http::Transport http_;
  Config config_;
  events::Sink& events_;
  const platform::KnownFolders& folders_;
  platform::UrlOpener& url_opener_;
  platform::FolderDialog& folder_dialog_;
  runtime::Clock& clock_;
  commands::Registry commands_;
  NoWindow no_window_;
  Window* window_ = &no_window_;

  updater::SelfUpdater self_updater_;

  update::Updates updates_;
  client_build::Manager build_manager_;
  alerts::Alerts alerts_;
  deep_links::PendingLink pending_link_;

  std::filesystem::path data_dir_;
  std::optional<settings::Store> settings_;
  std::optional<telemetry::Telemetry> telemetry_;
};

}  // namespace app
