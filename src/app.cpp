/*
 * Wires up the application in two steps: the constructor keeps what it is given and registers the
 * commands, then setup() locates the data folder and creates the settings store in it.
 */
#include "src/app.h"

#include "src/settings_commands.h"

namespace app {

App::App(Config config, events::Sink& events, const platform::KnownFolders& folders,
         runtime::Clock& clock, runtime::Runtime::Options runtime_options)
    : runtime_(std::make_unique<runtime::Runtime>(runtime_options)),
      config_(std::move(config)),
      events_(events),
      folders_(folders),
      clock_(clock),
      commands_(*runtime_) {
  register_commands();
}

App::~App() {
  runtime_->stop();
}

void App::register_commands() {
  // The application is passed rather than the settings store, which stays empty until setup().
  settings::register_commands(commands_, *this);
}

base::Result<void> App::setup() {
  ASSIGN_OR_RETURN(std::filesystem::path roaming, folders_.roaming_app_data());
  data_dir_ = roaming / config_.app_id;
  const auto settings_path = data_dir_ / "settings.json";
  settings_.emplace(settings_path, settings::read_file(settings_path));
  return base::ok();
}

void App::start_background_tasks() {}

}  // namespace app
