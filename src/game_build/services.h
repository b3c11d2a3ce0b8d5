#pragma once

#include "src/game_build/manager.h"
#include "src/platform/folder_dialog.h"
#include "src/platform/known_folders.h"
#include "src/runtime/clock.h"
#include "src/shell/app_config.h"
#include "src/shell/events.h"
#include "src/shell/settings.h"
#include "src/shell/telemetry.h"

namespace client_build {

// What the game build's commands, jobs and tasks use of the application. Every member outlives
// the tasks that hold a copy; the manager is a handle to the one shared state.
struct Services {
  const app::Config& config;  // the API base, the build's key, the launcher's version
  runtime::Clock& clock;
  events::Sink& events;
  const platform::KnownFolders& folders;
  platform::FolderDialog& folder_dialog;
  settings::Store& settings;
  telemetry::Telemetry& telemetry;
  Manager manager;
};

}  // namespace client_build
