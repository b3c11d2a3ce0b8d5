#pragma once

// The status of the effective build folder, as the build commands answer it and the "build"
// event carries it.

#include "client/base/result.h"
#include "src/game_build/build_status.h"
#include "src/game_build/services.h"
#include "src/runtime/asio.h"
#include "src/shell/events.h"

namespace client_build {

// The status of the effective build folder, computed on the calling thread: it reads the
// installed manifest.
BuildStatus status(const Services& services);
// The same on the blocking pool, as every build command answers.
asio::awaitable<base::Result<BuildStatus>> current_build_status(Services services);
// Sends "build" with the status of the effective folder; a failure to deliver it is ignored.
void emit_build_status(const Services& services);
// Sends "build" with `status`.
void emit_build_status(events::Sink& events, const BuildStatus& status);

}  // namespace client_build
