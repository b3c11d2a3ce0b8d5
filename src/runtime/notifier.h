#pragma once

#include <memory>

#include "client/base/mutex.h"
#include "src/runtime/wait_queue.h"

namespace runtime {

// Wakes tasks that wait for something to happen.
//
// notify_one() wakes the longest-waiting task, or, when none waits, leaves one permit that ends
// the next wait at once (several notifications before a wait count as one). notify_all() wakes
// every task waiting at that moment and leaves nothing behind. Both are safe from any thread
// and never wait.
class Notifier {
 public:
  Notifier() : state_(std::make_shared<State>()) {}
  ~Notifier() {
    std::vector<std::unique_ptr<detail::Waiter>> waiters;
    {
      base::MutexLock lock(state_->mutex);
      waiters = state_->waiters.take_all();
    }
    detail::complete_all(std::move(waiters), asio::error::operation_aborted);
  }
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  void notify_one() {
    std::unique_ptr<detail::Waiter> waiter;
    {
      base::MutexLock lock(state_->mutex);
      waiter = state_->waiters.take_first();
      if (!waiter) state_->permit = true;
    }
    if (waiter) waiter->complete({});
  }

  void notify_all() {
    std::vector<std::unique_ptr<detail::Waiter>> waiters;
    {
      base::MutexLock lock(state_->mutex);
      waiters = state_->waiters.take_all();
    }
    detail::complete_all(std::move(waiters), {});
  }

  // Ends when the task is notified (or finds a permit); throws operation_aborted when the
  // waiting task is cancelled or the notifier goes away.
  asio::awaitable<void> wait() {
    // Runs under the state's mutex, which wait_for_grant holds.
    auto take = [state = state_.get()]()
                    NO_THREAD_SAFETY_ANALYSIS { return std::exchange(state->permit, false); };
    auto ec = co_await detail::wait_for_grant(state_, take);
    if (ec) throw std::system_error(ec);
  }

 private:
  struct State : detail::WaitState {
    bool permit GUARDED_BY(mutex) = false;
  };
  std::shared_ptr<State> state_;
};

}  // namespace runtime
