#pragma once

#include <memory>
#include <optional>
#include <utility>

#include "client/base/mutex.h"
#include "src/runtime/wait_queue.h"

namespace runtime {

// A lock that tasks may hold across waits. Waiters queue in arrival order and the lock passes
// straight from the holder to the next waiter, so nobody overtakes the queue. A waiter that is
// cancelled leaves the queue without taking the lock.
class AsyncLock {
  struct State;

 public:
  // Holds the lock until destroyed (or moved from).
  class Guard {
   public:
    Guard(Guard&& other) noexcept : state_(std::move(other.state_)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        release();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Guard() { release(); }

   private:
    friend class AsyncLock;
    explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void release() {
      if (state_) AsyncLock::unlock(*std::exchange(state_, nullptr));
    }
    std::shared_ptr<State> state_;
  };

  AsyncLock() : state_(std::make_shared<State>()) {}
  ~AsyncLock() {
    std::vector<std::unique_ptr<detail::Waiter>> waiters;
    {
      base::MutexLock lock(state_->mutex);
      waiters = state_->waiters.take_all();
    }
    detail::complete_all(std::move(waiters), asio::error::operation_aborted);
  }
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Waits for the lock. Throws operation_aborted when the task is cancelled while it waits.
  asio::awaitable<Guard> lock() {
    // Runs under the state's mutex, which wait_for_grant holds.
    auto take = [state = state_.get()]()
                    NO_THREAD_SAFETY_ANALYSIS { return !std::exchange(state->locked, true); };
    auto ec = co_await detail::wait_for_grant(state_, take);
    if (ec) throw std::system_error(ec);
    co_return Guard(state_);
  }

  // The lock when it is free now; none otherwise.
  std::optional<Guard> try_lock() {
    base::MutexLock lock(state_->mutex);
    if (state_->locked) return std::nullopt;
    state_->locked = true;
    return Guard(state_);
  }

 private:
  struct State : detail::WaitState {
    bool locked GUARDED_BY(mutex) = false;
  };

  static void unlock(State& state) {
    std::unique_ptr<detail::Waiter> next;
    {
      base::MutexLock lock(state.mutex);
      next = state.waiters.take_first();
      // With a next waiter the lock stays taken: it now belongs to that waiter.
      if (!next) state.locked = false;
    }
    if (next) next->complete({});
  }

  std::shared_ptr<State> state_;
};

}  // namespace runtime
