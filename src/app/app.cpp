/*
 * Creates the shared objects and hands each feature a record of the ones it uses. The constructor
 * makes what needs no data folder; setup() then reads the settings, creates telemetry and
 * registers the commands, and start_background_tasks() spawns the loops. That order is binding,
 * because the service records dereference settings and telemetry, which are empty until setup()
 * has filled them. Destruction stops the runtime first, while the objects its tasks use still
 * exist.
 */
#include "src/app/app.h"

#include "src/game_build/build_commands.h"
#include "src/game_build/build_source.h"
#include "src/game_build/folder.h"
#include "src/game_build/hourly_check.h"
#include "src/net/http_clients.h"
#include "src/self_update/update_commands.h"
#include "src/shell/settings_commands.h"
#include "src/shell/site.h"

namespace app {

// Members are initialised in the order the header declares them. The self-updater comes after
// http_ and config_, and reads the member config_ because the parameter has been moved from by
// then.
App::App(Config config, events::Sink& events, const platform::KnownFolders& folders,
         platform::UrlOpener& url_opener, platform::FolderDialog& folder_dialog,
         runtime::Clock& clock, runtime::Runtime::Options runtime_options)
    : startup_(clock.now()),
      runtime_(std::make_unique<runtime::Runtime>(runtime_options)),
      config_(std::move(config)),
      events_(events),
      folders_(folders),
      url_opener_(url_opener),
      folder_dialog_(folder_dialog),
      clock_(clock),
      commands_(*runtime_),
      self_updater_(http_, config_.updater_public_key, config_.version,
                    http::user_agent(config_.version)) {}

App::~App() {
  runtime_->stop();
}

base::Result<void> App::setup() {
  startup_.mark_setup(clock_.now());
  // A failure here returns at once, with settings and telemetry still empty and no command
  // registered.
  ASSIGN_OR_RETURN(std::filesystem::path roaming, folders_.roaming_app_data());
  data_dir_ = roaming / config_.app_id;
  const auto settings_path = data_dir_ / "settings.json";
  settings_.emplace(settings_path, settings::read_file(settings_path));

  telemetry_.emplace(config_.api_base + "/launcher/telemetry", config_.version,
                     http::Client(http_, http::options_for(http::Use::telemetry, config_.version)),
                     clock_);
  // The player's setting is applied before the first event, so app_start is already tracked under
  // it.
  telemetry_->set_enabled(settings_->get().telemetry);
  telemetry_->track(telemetry::EventType::app_start, std::nullopt, std::nullopt, std::nullopt);
  // Last, since building the service records dereferences both optionals filled above.
  register_commands();
  return base::ok();
}

void App::register_commands() {
  client_build::register_commands(commands_, build_services());
  diagnostics::register_commands(commands_, diagnostics_services());
  settings::register_commands(commands_, *settings_, *telemetry_, alerts_);
  deep_links::register_commands(commands_, pending_link_);
  site::register_commands(commands_, config_.api_base, url_opener_);
  telemetry::register_commands(commands_, *telemetry_);
  update::register_commands(commands_, update_services());
}

void App::start_background_tasks() {
  runtime_->spawn(telemetry::sender_loop(clock_, *settings_, *telemetry_));
  runtime_->spawn(client_build::build_check_loop(build_services()));
  if (update::updates_enabled(config_)) runtime_->spawn(update::update_loop(update_services()));
}

client_build::Services App::build_services() {
  return client_build::Services{
      .config = config_,
      .clock = clock_,
      .events = events_,
      .folders = folders_,
      .folder_dialog = folder_dialog_,
      .settings = *settings_,
      .telemetry = *telemetry_,
      .manager = build_manager_,
  };
}

update::Services App::update_services() {
  return update::Services{
      .config = config_,
      .clock = clock_,
      .runtime = *runtime_,
      .events = events_,
      .settings = *settings_,
      .telemetry = *telemetry_,
      .updates = updates_,
      .self_updater = self_updater_,
  };
}

// Picks the window attached at the time of the call, so a record built before attach_window() gets
// the no-op window.
deep_links::Services App::link_services() {
  return deep_links::Services{
      .telemetry = *telemetry_,
      .window = *window_,
      .pending = pending_link_,
      .events = events_,
  };
}

// The build folder is passed as a function, so each call works it out from the current settings;
// it captures this and must not outlive the application.
diagnostics::Services App::diagnostics_services() {
  return diagnostics::Services{
      .config = config_,
      .startup = startup_,
      .clock = clock_,
      .http = http_,
      .settings = *settings_,
      .telemetry = *telemetry_,
      .updates = update::updates_enabled(config_),
      .build_dir = [this] { return client_build::build_dir(*settings_, folders_); },
      .build_server = client_build::build_source_url(config_.api_base),
  };
}

}  // namespace app
