#include "src/app/app.h"

#include "src/game_build/build_commands.h"
#include "src/game_build/hourly_check.h"
#include "src/net/http_clients.h"
#include "src/self_update/update_commands.h"
#include "src/shell/deep_links.h"
#include "src/shell/settings_commands.h"
#include "src/shell/site.h"

namespace app {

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

void App::register_commands() {
  client_build::register_commands(commands_, game_build());
  diagnostics::register_commands(commands_, *this);
  settings::register_commands(commands_, *this);
  deep_links::register_commands(commands_, *this);
  site::register_commands(commands_, *this);
  telemetry::register_commands(commands_, *this);
  update::register_commands(commands_, self_update());
}

base::Result<void> App::setup() {
  startup_.mark_setup(clock_.now());
  ASSIGN_OR_RETURN(std::filesystem::path roaming, folders_.roaming_app_data());
  data_dir_ = roaming / config_.app_id;
  const auto settings_path = data_dir_ / "settings.json";
  settings_.emplace(settings_path, settings::read_file(settings_path));

  telemetry_.emplace(config_.api_base + "/launcher/telemetry", config_.version,
                     http::Client(http_, http::options_for(http::Use::telemetry, config_.version)),
                     clock_);
  telemetry_->set_enabled(settings_->get().telemetry);
  telemetry_->track(telemetry::EventType::app_start, std::nullopt, std::nullopt, std::nullopt);
  register_commands();
  return base::ok();
}

client_build::Services App::game_build() {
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

update::Services App::self_update() {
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

void App::start_background_tasks() {
  runtime_->spawn(telemetry::sender_loop(*this));
  runtime_->spawn(client_build::build_check_loop(game_build()));
  if (update::updates_enabled(config_)) runtime_->spawn(update::update_loop(self_update()));
}

}  // namespace app
