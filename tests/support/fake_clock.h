#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "src/runtime/clock.h"

namespace test {

// A clock that moves only when the test says so. Sleepers wake when advance() passes their
// deadline; wait_for_sleepers() lets a test wait (in real time, bounded) until the tasks under
// test have gone to sleep, so it can then move time on.
//
// Each sleep waits on an Asio timer of its own that advance() fires, so a sleeping task is torn
// down with its runtime like any other wait, whichever of the two goes first.
class FakeClock final : public runtime::Clock {
 public:
  FakeClock();

  time_point now() const override;
  std::chrono::system_clock::time_point wall_now() const override;
  asio::awaitable<void> sleep_until(time_point deadline) override;

  // Moves both clocks on by `delay` and wakes the sleepers whose deadline has come. Only while
  // the runtime of the sleepers runs.
  void advance(duration delay);

  // Blocks until at least `count` tasks sleep towards a deadline that has not come yet. False
  // when that did not happen within a generous real-time limit (the test then fails).
  bool wait_for_sleepers(std::size_t count);

 private:
  struct Sleeper;
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace test
