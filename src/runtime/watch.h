#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "client/base/mutex.h"
#include "src/runtime/wait_queue.h"

namespace runtime {

template <class T>
class WatchReceiver;

// A value that tasks watch for changes; only the latest value is kept.
//
// Every send advances a change sequence, even when the value stays the same, and wakes every
// receiver waiting for a change; several sends before a receiver looks count as one change for
// it. The sending side never waits. When the Watch is destroyed, waiting receivers end their
// wait without a value.
template <class T>
class Watch {
 public:
  explicit Watch(T initial = T{}) : state_(std::make_shared<State>(std::move(initial))) {}
  ~Watch() {
    std::vector<std::unique_ptr<detail::Waiter>> waiters;
    {
      base::MutexLock lock(state_->mutex);
      state_->closed = true;
      waiters = state_->waiters.take_all();
    }
    detail::complete_all(std::move(waiters), asio::error::eof);
  }
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  void send(T value) {
    modify([&value](T& current) { current = std::move(value); });
  }

  // Edits the value in place under the watch's lock and advances the change sequence.
  template <class F>
  void modify(F&& change) {
    std::vector<std::unique_ptr<detail::Waiter>> waiters;
    {
      base::MutexLock lock(state_->mutex);
      std::forward<F>(change)(state_->value);
      ++state_->version;
      waiters = state_->waiters.take_all();
    }
    detail::complete_all(std::move(waiters), {});
  }

  T get() const {
    base::MutexLock lock(state_->mutex);
    return state_->value;
  }

  // A receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    base::MutexLock lock(state_->mutex);
    return WatchReceiver<T>(state_, state_->version);
  }

 private:
  friend class WatchReceiver<T>;
  struct State : detail::WaitState {
    explicit State(T initial) : value(std::move(initial)) {}
    T value GUARDED_BY(mutex);
    std::uint64_t version GUARDED_BY(mutex) = 0;
    bool closed GUARDED_BY(mutex) = false;
  };
  std::shared_ptr<State> state_;
};

// One task's view of a Watch: what it has seen so far.
template <class T>
class WatchReceiver {
 public:
  // The current value; marks it as seen.
  T borrow_and_update() {
    base::MutexLock lock(state_->mutex);
    seen_ = state_->version;
    return state_->value;
  }

  // Whether anything was sent since this receiver last looked.
  bool has_changed() const {
    base::MutexLock lock(state_->mutex);
    return state_->version != seen_;
  }

  // Waits until something is sent that this receiver has not seen, and marks it as seen:
  // true then, false when the Watch is gone. Throws operation_aborted when the task is
  // cancelled.
  asio::awaitable<bool> changed() {
    while (true) {
      bool seen_change = false;
      bool closed = false;
      // Runs under the state's mutex, which wait_for_grant holds.
      co_await detail::wait_for_grant(state_,
                                      [this, &seen_change, &closed]() NO_THREAD_SAFETY_ANALYSIS {
                                        if (state_->version != seen_) {
                                          seen_ = state_->version;
                                          seen_change = true;
                                        } else {
                                          closed = state_->closed;
                                        }
                                        return seen_change || closed;
                                      });
      if (seen_change) co_return true;
      if (closed) co_return false;
      // Woken by a send or by the close: look again under the lock.
    }
  }

 private:
  friend class Watch<T>;
  using State = typename Watch<T>::State;
  WatchReceiver(std::shared_ptr<State> state, std::uint64_t seen)
      : state_(std::move(state)), seen_(seen) {}

  std::shared_ptr<State> state_;
  std::uint64_t seen_;
};

}  // namespace runtime
