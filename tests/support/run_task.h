#pragma once

#include <exception>
#include <future>
#include <utility>

#include "src/runtime/asio.h"
#include "src/runtime/select.h"

namespace test {

// Runs `task` on a strand of its own and blocks the calling thread until it has finished; its
// result comes back, and so does an exception it threw.
template <class T, class Executor>
T run_task(const Executor& executor, asio::awaitable<T> task) {
  std::promise<T> done;
  auto finished = done.get_future();
  asio::co_spawn(
      asio::make_strand(executor),
      [](asio::awaitable<T> inner, std::promise<T>& out) -> asio::awaitable<void> {
        try {
          if constexpr (std::is_void_v<T>) {
            co_await std::move(inner);
            out.set_value();
          } else {
            out.set_value(co_await std::move(inner));
          }
        } catch (...) {
          out.set_exception(std::current_exception());
        }
      }(std::move(task), done),
      asio::detached);
  return finished.get();
}

// Lets the other steps that are ready on this task's strand run first.
inline asio::awaitable<void> yield_turns(int turns = 4) {
  for (int i = 0; i < turns; ++i) {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }
}

// Whether `wait` ends on its own, without anything else having to happen first; a wait that
// does not is cancelled.
inline asio::awaitable<bool> ends_now(asio::awaitable<void> wait) {
  auto first = co_await runtime::select(std::move(wait), yield_turns());
  co_return first.index() == 0;
}

}  // namespace test
