#pragma once

#include <chrono>

#include "src/runtime/asio.h"

namespace runtime {

// Where tasks take the time from and how they sleep. Every timed loop and time limit goes
// through a Clock, so tests can drive time by hand (tests/support/fake_clock.h) instead of
// waiting for it.
class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;

  // Monotonic time, for intervals and ages.
  virtual time_point now() const = 0;
  // Calendar time, for stamps (Unix seconds, UTC dates).
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
  // Ends at the deadline; throws operation_aborted when the sleeping task is cancelled.
  virtual asio::awaitable<void> sleep_until(time_point deadline) = 0;

  asio::awaitable<void> sleep_for(duration delay) { return sleep_until(now() + delay); }
};

// The real clocks, with Asio's steady timer for sleeping.
class SystemClock final : public Clock {
 public:
  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  asio::awaitable<void> sleep_until(time_point deadline) override;
};

}  // namespace runtime
