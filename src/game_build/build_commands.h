#pragma once

#include "src/game_build/services.h"
#include "src/shell/commands.h"

namespace client_build {

// build_status, build_check, build_run, build_uninstall and pick_build_dir. Each answers the
// status as it is once its work has ended.
void register_commands(commands::Registry& registry, const Services& services);

}  // namespace client_build
