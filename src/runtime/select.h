#pragma once

// Waiting for the first of two things, and waiting with a time limit.
//
// Both run their waits as child tasks on the caller's executor. When one child finishes, the
// other is cancelled at the wait where it stands (timers, sockets and the runtime's own
// primitives end at once with operation_aborted) and is awaited before the answer is given, so
// the children may borrow the caller's locals. Work on the blocking pool cannot be cancelled:
// a child waiting for it finishes that job first.

#include <optional>
#include <utility>
#include <variant>

#include <asio/experimental/awaitable_operators.hpp>

#include "src/runtime/asio.h"
#include "src/runtime/clock.h"

namespace runtime {

// The result of whichever of `a` and `b` finished first: index 0 for `a`, 1 for `b`; a void
// wait gives std::monostate. When both are ready, either may be taken.
template <class A, class B>
auto select(asio::awaitable<A> a, asio::awaitable<B> b) {
  using namespace asio::experimental::awaitable_operators;
  return std::move(a) || std::move(b);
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
