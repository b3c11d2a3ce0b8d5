/*
 * Exercises the coroutine runtime and its primitives: blocking jobs, notifier, watch, lock,
 * permit, select and timeouts. Tests either run a coroutine to its end with run_task, or spawn one
 * on the workers and get its answer through a promise. Real waiting is avoided: yield_turns lets
 * other coroutines on the strand run, and the fake clock moves only when a test advances it, once
 * wait_for_sleepers has seen a sleeper. ends_now tells whether a wait ends at once and cancels it
 * if not, so it tests cancellation too. The last test stops a runtime while tasks are still
 * parked.
 */
#include "src/runtime/runtime.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "src/runtime/async_lock.h"
#include "src/runtime/blocking.h"
#include "src/runtime/notifier.h"
#include "src/runtime/permit.h"
#include "src/runtime/select.h"
#include "src/runtime/watch.h"
#include "tests/support/fake_clock.h"
#include "tests/support/run_task.h"

namespace {

using namespace std::chrono_literals;
using asio::awaitable;
using test::ends_now;
using test::run_task;

class RuntimeTest : public testing::Test {
 protected:
  // Members are destroyed in reverse order, clock_ before rt_, so no task may still need the clock
  // when a test ends.
  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 3, .blocking_threads = 2}};
  test::FakeClock clock_;
};

TEST_F(RuntimeTest, BlockingRunsOffTheWorkersAndResumesTheTask) {
  auto answer = run_task(rt_.executor(), []() -> awaitable<std::string> {
    const auto caller = std::this_thread::get_id();
    std::thread::id job_thread;
    // The job writes job_thread from another thread without a lock. That works because the
    // coroutine reads it only after the co_await, when the job is done.
    std::string text = co_await runtime::blocking([&] {
      job_thread = std::this_thread::get_id();
      return std::string("готово");
    });
    EXPECT_NE(job_thread, caller);
    co_await runtime::blocking([] {});  // a job without an answer
    co_return text;
  }());
  EXPECT_EQ(answer, "готово");

  auto thrown = []() -> awaitable<int> {
    co_return co_await runtime::blocking([]() -> int { throw std::runtime_error("job failed"); });
  };
  // The exception starts on a blocking thread and has to pass through the co_await and then
  // run_task to arrive here.
  EXPECT_THROW(run_task(rt_.executor(), thrown()), std::runtime_error);
}

TEST_F(RuntimeTest, NotifyOneLeavesOnePermitAndNotifyAllLeavesNone) {
  runtime::Notifier notifier;
  run_task(rt_.executor(), [&]() -> awaitable<void> {
    notifier.notify_one();
    notifier.notify_one();  // two before a wait count as one
    // This wait uses up the permit, so the next one finds nothing although notify_one was called
    // twice.
    EXPECT_TRUE(co_await ends_now(notifier.wait()));
    EXPECT_FALSE(co_await ends_now(notifier.wait()));

    notifier.notify_all();  // nobody waits: nothing is remembered
    EXPECT_FALSE(co_await ends_now(notifier.wait()));
  }());
}

// Waits once on `notifier` and counts the wake.
awaitable<void> wait_and_count(runtime::Notifier& notifier, int& woken) {
  co_await notifier.wait();
  ++woken;
}

TEST_F(RuntimeTest, NotifyAllWakesEveryWaiterAndNotifyOneTheFirst) {
  runtime::Notifier notifier;
  int woken = 0;  // touched only on the test task's strand
  run_task(rt_.executor(), [&]() -> awaitable<void> {
    // Spawning on the test's own executor keeps all these coroutines on one strand: a waiter can
    // run only while this coroutine is suspended.
    auto strand = co_await asio::this_coro::executor;
    for (int i = 0; i < 3; ++i)
      asio::co_spawn(strand, wait_and_count(notifier, woken), asio::detached);
    // The waiters must be parked before the call. notify_all leaves nothing for later arrivals, so
    // without these turns `woken` could stay at 0.
    co_await test::yield_turns();
    notifier.notify_all();
    co_await test::yield_turns();
    EXPECT_EQ(woken, 3);

    for (int i = 0; i < 2; ++i)
      asio::co_spawn(strand, wait_and_count(notifier, woken), asio::detached);
    co_await test::yield_turns();
    // Two are waiting and one may wake, taking the count from 3 to 4; the second call brings it to
    // 5.
    notifier.notify_one();
    co_await test::yield_turns();
    EXPECT_EQ(woken, 4);
    notifier.notify_one();
    co_await test::yield_turns();
    EXPECT_EQ(woken, 5);
  }());
}

TEST_F(RuntimeTest, WatchKeepsTheLatestValueAndCountsSendsAsOneChange) {
  runtime::Watch<int> watch(1);
  watch.send(2);
  auto receiver = watch.subscribe();  // starts with the current value seen
  EXPECT_FALSE(receiver.has_changed());
  watch.send(3);
  watch.modify([](int& v) { v += 10; });
  EXPECT_TRUE(receiver.has_changed());
  run_task(rt_.executor(), [&]() -> awaitable<void> {
    EXPECT_TRUE(co_await receiver.changed());  // both sends: one change
    // 3 was sent and then raised by 10. The receiver sees only 13, never the 3 in between.
    EXPECT_EQ(receiver.borrow_and_update(), 13);
    EXPECT_FALSE(receiver.has_changed());
    // A function and not a stored awaitable, because an awaitable can be awaited only once and two
    // attempts follow.
    auto again = [&]() -> awaitable<void> { co_await receiver.changed(); };
    EXPECT_FALSE(co_await ends_now(again()));
    watch.modify([](int&) {});  // unchanged value, still a change
    EXPECT_TRUE(co_await ends_now(again()));
  }());
}

TEST_F(RuntimeTest, WatchWaitEndsWithoutValueWhenTheSenderGoes) {
  // Held by pointer so that the sender can be destroyed while the receiver lives on.
  auto watch = std::make_unique<runtime::Watch<int>>(0);
  auto receiver = watch->subscribe();
  std::promise<bool> result;
  auto done = result.get_future();
  // The spawned coroutine outlives this statement and with it the lambda object. So the lambda
  // captures nothing and takes references as parameters, which are kept in the coroutine's frame;
  // captures would be read from a destroyed object.
  rt_.spawn([](runtime::WatchReceiver<int>& r, std::promise<bool>& out) -> awaitable<void> {
    out.set_value(co_await r.changed());
  }(receiver, result));
  // Nothing makes sure that the task is waiting by now. Whether the sender goes before or during
  // the wait, changed() must answer false.
  watch.reset();
  EXPECT_FALSE(done.get());
}

TEST_F(RuntimeTest, WatchWakesAWaiterOnAnotherThread) {
  runtime::Watch<int> watch(0);
  auto receiver = watch.subscribe();
  std::promise<int> seen;
  auto done = seen.get_future();
  rt_.spawn([](runtime::WatchReceiver<int>& r, std::promise<int>& out) -> awaitable<void> {
    co_await r.changed();
    out.set_value(r.borrow_and_update());
  }(receiver, seen));
  // The value may arrive before the task starts to wait. The receiver subscribed at 0, so 7 is a
  // change for it either way.
  watch.send(7);
  EXPECT_EQ(done.get(), 7);
}

// What the coroutines record while taking the lock. A most_inside above 1 means that two held it
// at once, and `order` lists the ids as they got in. The fields are plain, so all users must share
// one strand.
struct LockProbe {
  runtime::AsyncLock lock;
  int inside = 0;
  int most_inside = 0;
  int finished = 0;
  std::vector<int> order;
};

awaitable<void> hold_lock_across_a_wait(LockProbe& probe, int id) {
  auto guard = co_await probe.lock.lock();
  // The holder counts itself before the peak is taken: with a working lock `inside` goes from 0 to
  // 1 and the peak stays 1.
  probe.most_inside = std::max(probe.most_inside, ++probe.inside);
  probe.order.push_back(id);
  // Gives others a turn while the lock is held. Without it no two coroutines could overlap on the
  // strand, and even a lock that excludes nothing would pass.
  co_await test::yield_turns(3);
  --probe.inside;
  ++probe.finished;
}

TEST_F(RuntimeTest, AsyncLockExcludesAcrossWaitsAndKeepsArrivalOrder) {
  LockProbe probe;  // touched only on the test task's strand
  run_task(rt_.executor(), [&]() -> awaitable<void> {
    auto strand = co_await asio::this_coro::executor;
    auto first = probe.lock.try_lock();  // held while the others queue up
    for (int id = 0; id < 5; ++id) {
      asio::co_spawn(strand, hold_lock_across_a_wait(probe, id), asio::detached);
      // Lets each coroutine reach the queue before the next is spawned, which makes 0 to 4 the
      // order of arrival.
      co_await test::yield_turns(2);
    }
    EXPECT_EQ(probe.inside, 0);
    // Dropping the guard frees the lock for the first in the queue; each holder then passes it on
    // when its own guard ends with the coroutine.
    first.reset();
    while (probe.finished < 5) co_await test::yield_turns(1);
  }());
  EXPECT_EQ(probe.most_inside, 1);
  EXPECT_EQ(probe.order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(RuntimeTest, ACancelledLockWaiterLeavesTheQueueWithoutTheLock) {
  runtime::AsyncLock lock;
  run_task(rt_.executor(), [&]() -> awaitable<void> {
    auto held = lock.try_lock();
    EXPECT_TRUE(held.has_value());
    EXPECT_FALSE(lock.try_lock().has_value());
    auto take = [&]() -> awaitable<void> { auto guard = co_await lock.lock(); };
    EXPECT_FALSE(co_await ends_now(take()));  // cancelled while queued
    held.reset();
    // Had the cancelled waiter kept its place, the lock would now belong to it.
    EXPECT_TRUE(lock.try_lock().has_value());
    // The guard taken in the check above was a temporary and is already gone, so the lock is free
    // again.
    EXPECT_TRUE(co_await ends_now(take()));
  }());
}

TEST(Permit, IsTakenOnceUntilReturned) {
  runtime::Permit permit;
  auto held = permit.try_take();
  ASSERT_TRUE(held.has_value());
  EXPECT_FALSE(permit.try_take().has_value());
  // The duty to return the permit moves along. `held` still contains a holder, but an empty one,
  // so resetting it must not free the permit.
  auto moved = std::move(*held);
  held.reset();  // the moved-from holder returns nothing
  EXPECT_FALSE(permit.try_take().has_value());
  { auto gone = std::move(moved); }
  // The permit came back only when `gone`, its last owner, left the block.
  EXPECT_TRUE(permit.try_take().has_value());
}

TEST_F(RuntimeTest, SelectAnswersTheFirstAndCancelsTheOther) {
  runtime::Notifier never;
  runtime::Notifier soon;
  bool loser_unwound = false;
  auto loser = [&]() -> awaitable<int> {
    // The destructor runs when the coroutine is torn down, also when it never gets past its wait,
    // so the flag shows that the loser is gone.
    struct Mark {
      bool& flag;
      ~Mark() { flag = true; }
    } mark{loser_unwound};
    co_await never.wait();
    co_return 1;
  };
  auto winner = [&]() -> awaitable<std::string> {
    co_await soon.wait();
    co_return "second";
  };
  auto first = run_task(rt_.executor(), [&]() -> awaitable<std::variant<int, std::string>> {
    // Leaves a permit before select starts, so the winner can finish at once while nothing wakes
    // the loser.
    soon.notify_one();
    co_return co_await runtime::select(loser(), winner());
  }());
  // The index names the side that finished: 1 is the second argument.
  ASSERT_EQ(first.index(), 1u);
  EXPECT_EQ(std::get<1>(first), "second");
  EXPECT_TRUE(loser_unwound);  // awaited before select answered
  // The cancelled waiter left the notifier: a notification now is kept as a permit.
  never.notify_one();
  EXPECT_TRUE(run_task(rt_.executor(), ends_now(never.wait())));
}

TEST_F(RuntimeTest, SelectThrowsTheFailureOfTheFirstToFinish) {
  auto fails = []() -> awaitable<int> {
    // Makes the failure come from a resumed coroutine and not from its very first step.
    co_await test::yield_turns(1);
    throw std::runtime_error("fault");
  };
  // The other side would only end with the clock, which does not move: the failure must not
  // wait for it, nor be lost.
  EXPECT_THROW(run_task(rt_.executor(), runtime::select(fails(), clock_.sleep_for(1h))),
               std::runtime_error);
}

// Waits for either notifier.
awaitable<void> either(runtime::Notifier& a, runtime::Notifier& b) {
  // Drops the variant. For a task without a value with_timeout answers a plain bool, which the
  // next test relies on.
  co_await runtime::select(a.wait(), b.wait());
}

TEST_F(RuntimeTest, CancellingASelectCancelsBothOfItsWaits) {
  runtime::Notifier a;
  runtime::Notifier b;
  std::promise<bool> finished;
  auto in_time = finished.get_future();
  rt_.spawn([](runtime::Clock& clock, runtime::Notifier& x, runtime::Notifier& y,
               std::promise<bool>& out) -> awaitable<void> {
    out.set_value(co_await runtime::with_timeout(clock, 5s, either(x, y)));
  }(clock_, a, b, finished));
  // The clock may move only once the timeout sleeps on it. Advanced too early, it would stand at 5
  // s when the sleep begins, and the deadline would be 10 s, which never comes.
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(5s);
  EXPECT_FALSE(in_time.get());
  // Neither wait is left behind: notifications now are kept as permits.
  a.notify_one();
  b.notify_one();
  EXPECT_TRUE(run_task(rt_.executor(), ends_now(a.wait())));
  EXPECT_TRUE(run_task(rt_.executor(), ends_now(b.wait())));
}

TEST_F(RuntimeTest, TimeoutAnswersTheTaskOrNoneAfterTheLimit) {
  runtime::Notifier wake;
  std::promise<std::optional<int>> late;
  auto late_answer = late.get_future();
  auto task = [&]() -> awaitable<int> {
    co_await wake.wait();
    co_return 5;
  };
  rt_.spawn([](runtime::Clock& clock, awaitable<int> inner,
               std::promise<std::optional<int>>& out) -> awaitable<void> {
    out.set_value(co_await runtime::with_timeout(clock, 3s, std::move(inner)));
  }(clock_, task(), late));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  // 1 ms short of the limit, so the answer must still be open. The next step reaches exactly 3000
  // ms, which already counts as expired.
  clock_.advance(2999ms);
  EXPECT_EQ(late_answer.wait_for(0s), std::future_status::timeout);
  clock_.advance(1ms);
  EXPECT_EQ(late_answer.get(), std::nullopt);

  // In time: the task's answer.
  wake.notify_one();
  // The first task's wait was cancelled by its timeout, so the notification stayed as a permit.
  // This task takes it at once, without the clock moving.
  auto in_time = run_task(rt_.executor(), runtime::with_timeout(clock_, 3s, task()));
  EXPECT_EQ(in_time, 5);
}

TEST_F(RuntimeTest, FakeClockSleepsUntilTheDeadline) {
  std::atomic<bool> woke = false;
  const auto start = clock_.now();
  rt_.spawn([](runtime::Clock& clock, std::atomic<bool>& flag) -> awaitable<void> {
    co_await clock.sleep_for(60s);
    flag = true;
  }(clock_, woke));
  ASSERT_TRUE(clock_.wait_for_sleepers(1));
  clock_.advance(59s);
  EXPECT_TRUE(clock_.wait_for_sleepers(1));  // still asleep
  EXPECT_FALSE(woke);
  clock_.advance(1s);
  while (!woke) std::this_thread::yield();
  // Only the two advances count, 59 s and 1 s, however long the loop above had to spin.
  EXPECT_EQ(clock_.now() - start, 60s);
}

TEST(RuntimeShutdown, DropsTasksParkedOnEveryPrimitive) {
  // Under the sanitizers this shows that parked tasks are torn down without touching freed
  // memory and without leaks, in the order the application uses (runtime stopped first,
  // primitives destroyed, runtime destroyed last).
  auto rt = std::make_unique<runtime::Runtime>();
  // Lies outside the block, so it still exists when rt.reset() destroys the runtime.
  test::FakeClock clock;
  {
    runtime::Notifier notifier;
    runtime::Watch<int> watch(0);
    runtime::AsyncLock lock;
    // Held so that the task that locks below has to queue.
    auto held = lock.try_lock();
    auto receiver = watch.subscribe();
    rt->spawn([](runtime::Notifier& n) -> awaitable<void> { co_await n.wait(); }(notifier));
    // This receiver is a copy owned by the coroutine's frame, so it may outlive the watch it came
    // from.
    rt->spawn(
        [](runtime::WatchReceiver<int> r) -> awaitable<void> { co_await r.changed(); }(receiver));
    rt->spawn(
        [](runtime::AsyncLock& l) -> awaitable<void> { auto guard = co_await l.lock(); }(lock));
    rt->spawn([](runtime::Clock& c) -> awaitable<void> { co_await c.sleep_for(1h); }(clock));
    // Shows only that the sleeper is parked; the other three may still be on their way when the
    // stop comes.
    ASSERT_TRUE(clock.wait_for_sleepers(1));
    // Must come before the block ends, or a worker could still use the notifier, watch or lock
    // while they are destroyed.
    rt->stop();
  }
  rt.reset();
}

}  // namespace
