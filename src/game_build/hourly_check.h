#pragma once

// The hourly build check: keeps an installed build current and verified without the player.

#include <chrono>
#include <cstdint>

#include "src/game_build/services.h"
#include "src/runtime/asio.h"

namespace client_build {

// Whether the last full verification, at Unix second `full_check_at`, is a week old or more; never
// for a clock set before 1970 or a verification in the future.
bool repair_due(std::chrono::system_clock::time_point now, std::uint64_t full_check_at);

// Keeps an installed build current without the player: 15 s after the start and then an hour
// after each pass has ended, checks the build and repairs it when the last full verification is
// a week old, or else updates it when an update is offered. Does nothing while a job runs, a
// game start is under way or the launcher's game runs. Never returns.
asio::awaitable<void> build_check_loop(Services services);

}  // namespace client_build
