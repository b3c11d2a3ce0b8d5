#pragma once

// Waiting for the first of two things, and waiting with a time limit.
//
// Both run their waits as child tasks on the caller's executor. When one child finishes, the
// other is cancelled at the wait where it stands (timers, sockets and the runtime's own
// primitives end at once with operation_aborted) and is awaited before the answer is given, so
// the children may borrow the caller's locals. Work on the blocking pool cannot be cancelled:
// a child waiting for it finishes that job first.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>

#include "src/runtime/asio.h"
#include "src/runtime/clock.h"

namespace runtime {

namespace detail {

// What a wait of T gives in a select: T itself, std::monostate for void.
template <class T>
using Outcome = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

// Asio hands a finished child's value over in a default-constructible slot.
template <class T>
asio::awaitable<std::optional<Outcome<T>>> into_slot(asio::awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    co_return std::monostate{};
  } else {
    co_return co_await std::move(task);
  }
}

}  // namespace detail

// The outcome of whichever of `a` and `b` finished first: index 0 for `a`, 1 for `b`. When
// both are ready, either may be taken. An exception of the first to finish is thrown here.
template <class A, class B>
asio::awaitable<std::variant<detail::Outcome<A>, detail::Outcome<B>>> select(asio::awaitable<A> a,
                                                                             asio::awaitable<B> b) {
  using Result = std::variant<detail::Outcome<A>, detail::Outcome<B>>;
  auto executor = co_await asio::this_coro::executor;
  auto [order, error_a, slot_a, error_b, slot_b] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, detail::into_slot(std::move(a)), asio::experimental::deferred),
          asio::co_spawn(executor, detail::into_slot(std::move(b)), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  if (order[0] == 0) {
    if (error_a) std::rethrow_exception(error_a);
    co_return Result(std::in_place_index<0>, std::move(*slot_a));
  }
  if (error_b) std::rethrow_exception(error_b);
  co_return Result(std::in_place_index<1>, std::move(*slot_b));
}

// The result of `task`, or none when `limit` passed first; the task is cancelled then.
template <class T>
asio::awaitable<std::optional<T>> with_timeout(Clock& clock, Clock::duration limit,
                                               asio::awaitable<T> task) {
  auto first = co_await select(std::move(task), clock.sleep_for(limit));
  if (first.index() == 1) co_return std::nullopt;
  co_return std::optional<T>(std::move(std::get<0>(first)));
}

// True when `task` finished within `limit`; it is cancelled otherwise.
inline asio::awaitable<bool> with_timeout(Clock& clock, Clock::duration limit,
                                          asio::awaitable<void> task) {
  auto first = co_await select(std::move(task), clock.sleep_for(limit));
  co_return first.index() == 0;
}

}  // namespace runtime
