/*
 * Pins down how a signal and its subscriptions share one counter. reset() raises it and wakes
 * waiters, while poll_now() wakes them and leaves it alone. A subscription remembers what it has
 * seen, and both changed() and counter() mark the pending change as seen.
 */
#include "src/shell/alerts.h"

#include <future>

#include <gtest/gtest.h>

#include "src/runtime/runtime.h"
#include "tests/support/run_task.h"

namespace {

TEST(Alerts, AResetBeforeSubscribingIsTheStartingPoint) {
  alerts::Alerts signal;
  signal.reset();
  // Subscribing takes the present counter, 1 after the reset above, as already seen.
  auto poller = signal.subscribe();
  EXPECT_FALSE(poller.has_changed());
  EXPECT_EQ(poller.counter(), 1u);
}

TEST(Alerts, TwoResetsBeforeLookingAreOneChangeAndMoveTheCounterByTwo) {
  runtime::Runtime rt;
  alerts::Alerts signal;
  auto poller = signal.subscribe();
  signal.reset();
  signal.reset();
  EXPECT_TRUE(poller.has_changed());
  test::run_task(rt.executor(), [&]() -> asio::awaitable<void> {
    auto changed = [&]() -> asio::awaitable<void> { co_await poller.changed(); };
    EXPECT_TRUE(co_await test::ends_now(changed()));
    EXPECT_FALSE(co_await test::ends_now(changed()));  // one change only
  }());
  EXPECT_EQ(poller.counter(), 2u);
}

TEST(Alerts, PollNowWakesWithoutMovingTheCounter) {
  alerts::Alerts signal;
  auto poller = signal.subscribe();
  signal.poll_now();
  EXPECT_TRUE(poller.has_changed());
  EXPECT_EQ(poller.counter(), 0u);
  EXPECT_FALSE(poller.has_changed());  // reading the counter marked it seen
}

TEST(Alerts, ASendFromAnotherThreadWakesTheWaitingPoller) {
  runtime::Runtime rt;
  alerts::Alerts signal;
  auto poller = signal.subscribe();
  std::promise<std::uint64_t> woke;
  auto counter = woke.get_future();
  // poller and woke go in as parameters, which the coroutine frame keeps; captures would die with
  // the temporary lambda at the end of this statement.
  rt.spawn([](alerts::Alerts::Subscription& s,
              std::promise<std::uint64_t>& out) -> asio::awaitable<void> {
    if (co_await s.changed()) out.set_value(s.counter());
  }(poller, woke));
  signal.reset();
  EXPECT_EQ(counter.get(), 1u);
}

}  // namespace
