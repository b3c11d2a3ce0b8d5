#pragma once

// The wake signal of the unread-messages poller. Other parts send a reset (sign-in, sign-out,
// the alert setting changed: the poller clears what it shows and decides afresh) or a poll-now
// (the unread count may have changed: fetch it again). Senders never wait and never fail, from
// any thread, also before the poller subscribed.

#include <cstdint>

#include "src/runtime/watch.h"

namespace alerts {

class Alerts {
 public:
  // The poller's side: reads the reset counter and waits for the next send.
  class Subscription {
   public:
    // The number of resets so far; marks everything sent until now as seen.
    std::uint64_t counter() { return receiver_.borrow_and_update(); }
    // Whether anything was sent since the last look.
    bool has_changed() const { return receiver_.has_changed(); }
    // Waits for a send not seen yet: true then; false when the signal is gone (process end).
    asio::awaitable<bool> changed() { return receiver_.changed(); }

   private:
    friend class Alerts;
    explicit Subscription(runtime::WatchReceiver<std::uint64_t> receiver)
        : receiver_(std::move(receiver)) {}
    runtime::WatchReceiver<std::uint64_t> receiver_;
  };

  // Adds one to the counter and wakes the poller, in one send.
  void reset();
  // Wakes the poller without touching the counter.
  void poll_now();

  // Starts from the current counter and change sequence as seen.
  Subscription subscribe() const { return Subscription(counter_.subscribe()); }

 private:
  runtime::Watch<std::uint64_t> counter_{0};
};

}  // namespace alerts
