/*
 * Takes intervals from the steady clock and stamps from the system clock, and sleeps on an Asio
 * timer.
 */
#include "src/runtime/clock.h"

namespace runtime {

Clock::time_point SystemClock::now() const {
  return std::chrono::steady_clock::now();
}

std::chrono::system_clock::time_point SystemClock::wall_now() const {
  return std::chrono::system_clock::now();
}

asio::awaitable<void> SystemClock::sleep_until(time_point deadline) {
  // The timer lives in the coroutine's frame, on the awaiting task's own executor.
  asio::steady_timer timer(co_await asio::this_coro::executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace runtime
