/*
 * Builds the build folder's status from the settings, the installed manifest and the manager's
 * state, and either answers it or sends it as an event.
 */
#include "src/game_build/status.h"

#include "src/game_build/folder.h"
#include "src/game_build/installed.h"
#include "src/runtime/blocking.h"

namespace client_build {

BuildStatus status(const Services& services) {
  // The manifest is read before the manager is asked, so its locks are not held during file
  // access.
  const fs::path folder = build_dir(services.settings, services.folders);
  return services.manager.status(folder, installed_build(folder));
}

asio::awaitable<base::Result<BuildStatus>> current_build_status(Services services) {
  // The reference stays valid across the wait because services is a by-value parameter, kept in
  // the coroutine's frame.
  auto job = [&services]() -> base::Result<BuildStatus> { return status(services); };
  co_return co_await runtime::blocking_result(std::move(job));
}

void emit_build_status(const Services& services) {
  emit_build_status(services.events, status(services));
}

void emit_build_status(events::Sink& events, const BuildStatus& status) {
  (void)events.emit(events::kBuild, to_json(status));
}

}  // namespace client_build
