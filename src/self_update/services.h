#pragma once

#include "src/runtime/clock.h"
#include "src/runtime/runtime.h"
#include "src/self_update/self_updater.h"
#include "src/self_update/update_check.h"
#include "src/shell/app_config.h"
#include "src/shell/events.h"
#include "src/shell/settings.h"
#include "src/shell/telemetry.h"

namespace update {

// What the launcher's own updates use of the application. Every member outlives the tasks
// that hold a copy.
struct Services {
  const app::Config& config;  // the API base and the updater's key
  runtime::Clock& clock;
  runtime::Runtime& runtime;  // where the check on window focus runs
  events::Sink& events;
  settings::Store& settings;
  telemetry::Telemetry& telemetry;
  Updates& updates;
  updater::SelfUpdater& self_updater;
};

}  // namespace update
