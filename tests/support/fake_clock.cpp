/*
 * Keeps virtual time that moves only in advance(). A sleeping coroutine registers itself in a
 * shared list and parks on an Asio timer that does not expire by itself; advance() moves both
 * clocks on, marks the sleepers that are due and cancels their timers to wake them. Tests call
 * wait_for_sleepers() before advance(), so that the tasks have registered by then.
 */
#include "tests/support/fake_clock.h"

#include <algorithm>

namespace test {

namespace {

// 2024-01-01T00:00:00Z: a fixed calendar start keeps stamps in tests stable.
constexpr std::chrono::seconds kWallStart{1704067200};

}  // namespace

struct FakeClock::Sleeper {
  Sleeper(const asio::any_io_executor& executor, time_point at)
      : timer(executor, asio::steady_timer::time_point::max()), deadline(at) {}
  asio::steady_timer timer;  // touched only on the sleeping task's executor
  const time_point deadline;
  bool woken = false;  // guarded by State::mutex
};

struct FakeClock::State {
  std::mutex mutex;
  std::condition_variable sleepers_changed;
  time_point now = time_point{} + std::chrono::hours(1000);
  std::chrono::system_clock::time_point wall{kWallStart};
  // Weak, so a coroutine destroyed in mid-sleep takes its sleeper with it; lock() then gives null
  // and the entry is passed over.
  std::vector<std::weak_ptr<Sleeper>> sleepers;

  std::size_t pending_locked() const {
    std::size_t count = 0;
    for (const auto& weak : sleepers) {
      if (auto s = weak.lock(); s && !s->woken && s->deadline > now) ++count;
    }
    return count;
  }
};

FakeClock::FakeClock() : state_(std::make_shared<State>()) {}

runtime::Clock::time_point FakeClock::now() const {
  std::lock_guard lock(state_->mutex);
  return state_->now;
}

std::chrono::system_clock::time_point FakeClock::wall_now() const {
  std::lock_guard lock(state_->mutex);
  return state_->wall;
}

asio::awaitable<void> FakeClock::sleep_until(time_point deadline) {
  // The coroutine holds the state itself, so it can still resume after the FakeClock is gone;
  // nothing below uses `this`.
  auto state = state_;
  auto sleeper = std::make_shared<Sleeper>(co_await asio::this_coro::executor, deadline);
  {
    std::lock_guard lock(state->mutex);
    if (deadline <= state->now) co_return;
    state->sleepers.push_back(sleeper);
  }
  state->sleepers_changed.notify_all();
  std::error_code ec;
  // advance() posts the timer's expiry to this task's executor, so it runs after this step has
  // started the wait.
  co_await sleeper->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  bool woken;
  {
    std::lock_guard lock(state->mutex);
    woken = sleeper->woken;
    std::erase_if(state->sleepers, [&](const auto& weak) { return weak.lock() == sleeper; });
  }
  // The timer reports the same cancellation whoever caused it, so `ec` is ignored: only a sleeper
  // that advance() marked returns normally.
  if (!woken) throw std::system_error(asio::error::operation_aborted);
}

void FakeClock::advance(duration delay) {
  std::vector<std::shared_ptr<Sleeper>> due;
  {
    std::lock_guard lock(state_->mutex);
    state_->now += delay;
    state_->wall += std::chrono::duration_cast<std::chrono::system_clock::duration>(delay);
    for (const auto& weak : state_->sleepers) {
      auto s = weak.lock();
      if (s && !s->woken && s->deadline <= state_->now) {
        s->woken = true;
        due.push_back(std::move(s));
      }
    }
  }
  for (auto& s : due) {
    // An Asio timer may not be touched from two threads at once, hence the post; the captured
    // pointer keeps the sleeper alive until it runs.
    asio::post(s->timer.get_executor(), [s] { s->timer.cancel(); });
  }
}

bool FakeClock::wait_for_sleepers(std::size_t count) {
  std::unique_lock lock(state_->mutex);
  return state_->sleepers_changed.wait_for(lock, std::chrono::seconds(20),
                                           [&] { return state_->pending_locked() >= count; });
}

}  // namespace test
