#pragma once

// Tasks parked on a primitive until another thread hands them what they wait for. Every
// primitive of the runtime that can make a task wait (notifier, watch, lock) is built on this
// one queue, so that waking, cancelling and tearing down work the same way everywhere.

#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "client/base/mutex.h"
#include "src/runtime/asio.h"

namespace runtime::detail {

// A parked task. complete() resumes it later on its own executor, never inline, so a waker
// may call it from any thread and after releasing its own locks.
class Waiter {
 public:
  virtual ~Waiter() = default;
  virtual void complete(std::error_code ec) = 0;
};

template <class Handler>
class HandlerWaiter final : public Waiter {
 public:
  explicit HandlerWaiter(Handler handler)
      : handler_(std::move(handler)),
        work_(asio::prefer(asio::get_associated_executor(handler_),
                           asio::execution::outstanding_work.tracked)) {}

  void complete(std::error_code ec) override {
    auto work = std::move(work_);
    asio::post(work, [handler = std::move(handler_), ec]() mutable {
      // The task's cancellation slot may still hold our cancellation handler; the task runs
      // on this executor now, so clearing it here cannot race with an emit.
      asio::get_associated_cancellation_slot(handler).clear();
      std::move(handler)(ec);
    });
  }

 private:
  Handler handler_;
  decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                        asio::execution::outstanding_work.tracked)) work_;
};

// The parked tasks of one primitive, in arrival order. Guarded by the primitive's mutex.
class WaitList {
 public:
  using Id = std::uint64_t;

  Id add(std::unique_ptr<Waiter> waiter) {
    entries_.emplace_back(++last_id_, std::move(waiter));
    return last_id_;
  }
  // Null when that waiter has been taken already.
  std::unique_ptr<Waiter> remove(Id id) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == id) {
        auto waiter = std::move(it->second);
        entries_.erase(it);
        return waiter;
      }
    }
    return nullptr;
  }
  std::unique_ptr<Waiter> take_first() {
    if (entries_.empty()) return nullptr;
    auto waiter = std::move(entries_.front().second);
    entries_.pop_front();
    return waiter;
  }
  std::vector<std::unique_ptr<Waiter>> take_all() {
    std::vector<std::unique_ptr<Waiter>> out;
    out.reserve(entries_.size());
    for (auto& entry : entries_) out.push_back(std::move(entry.second));
    entries_.clear();
    return out;
  }
  bool empty() const { return entries_.empty(); }

 private:
  std::list<std::pair<Id, std::unique_ptr<Waiter>>> entries_;
  Id last_id_ = 0;
};

inline void complete_all(std::vector<std::unique_ptr<Waiter>> waiters, std::error_code ec) {
  for (auto& waiter : waiters) waiter->complete(ec);
}

// The state every waiting primitive keeps behind a shared pointer: its mutex and its parked
// tasks, plus what the primitive itself guards with that mutex.
struct WaitState {
  base::Mutex mutex;
  WaitList waiters GUARDED_BY(mutex);
};

// Parks the task that `handler` resumes on the state's queue, from which a waker takes it, or
// its cancellation (a select, a time limit) ends its wait with operation_aborted.
template <class State, class Handler>
void park(const std::shared_ptr<State>& state, Handler handler) REQUIRES(state->mutex) {
  auto slot = asio::get_associated_cancellation_slot(handler);
  const auto id = state->waiters.add(std::make_unique<HandlerWaiter<Handler>>(std::move(handler)));
  if (!slot.is_connected()) return;
  slot.assign([weak = std::weak_ptr<State>(state), id](asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none) {
      return;
    }
    auto s = weak.lock();
    if (!s) return;
    std::unique_ptr<Waiter> waiter;
    {
      base::MutexLock guard(s->mutex);
      waiter = s->waiters.remove(id);
    }
    // Already taken: the grant is on its way and wins over the cancellation.
    if (waiter) waiter->complete(asio::error::operation_aborted);
  });
}

// Suspends the calling task until it is granted what it waits for, or until it is cancelled
// (then it throws operation_aborted, which is how a select or a time limit unwinds it).
//
// `try_take()` runs under state->mutex (a lambda marked NO_THREAD_SAFETY_ANALYSIS, since the
// analysis cannot see that lock from it): it answers true when the thing is available now and
// takes it. Otherwise the task is parked, and a waker takes it out of state->waiters under the
// same mutex and completes it: with no error for a grant, with another code (such as eof for a
// closed watch) to end the wait otherwise; that code is what this answers.
template <class State, class TryTake>
asio::awaitable<std::error_code> wait_for_grant(std::shared_ptr<State> state, TryTake try_take) {
  std::error_code ec;
  auto token = asio::redirect_error(asio::use_awaitable, ec);
  co_await asio::async_initiate<decltype(token), void(std::error_code)>(
      [&state, &try_take](auto handler) {
        using Handler = decltype(handler);
        std::optional<Handler> granted;
        {
          base::MutexLock lock(state->mutex);
          if (try_take()) {
            granted.emplace(std::move(handler));
          } else {
            park(state, std::move(handler));
          }
        }
        if (granted) HandlerWaiter<Handler>(std::move(*granted)).complete({});
      },
      token);
  if (ec == asio::error::operation_aborted) throw std::system_error(ec);
  co_return ec;
}

}  // namespace runtime::detail
