#pragma once

// The blocking pool: threads for file, registry, process and dialog work, so that no task
// blocks a worker of the runtime. A task hands a job over with `co_await blocking(fn)` and
// resumes on its own executor with the job's answer.

#include <cstddef>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "client/base/result.h"
#include "src/runtime/asio.h"

namespace runtime {

// The pool belongs to the execution context the tasks run on; Runtime makes it with its size,
// and a context without one (a test's own io_context) gets a small pool on first use.
class BlockingPool final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;
  static constexpr std::size_t kDefaultThreads = 4;

  explicit BlockingPool(asio::execution_context& context, std::size_t threads = kDefaultThreads)
      : asio::execution_context::service(context), pool_(threads) {}

  asio::thread_pool& pool() { return pool_; }

  // Lets the jobs under way finish (their answers go to a context that no longer runs).
  void join() { pool_.join(); }

 private:
  void shutdown() override { pool_.join(); }
  asio::thread_pool pool_;
};

namespace detail {

template <class R>
struct JobResult {
  std::optional<R> value;
  R take() { return std::move(*value); }
  template <class F>
  void run(F& fn) {
    value.emplace(fn());
  }
};

template <>
struct JobResult<void> {
  void take() {}
  template <class F>
  void run(F& fn) {
    fn();
  }
};

}  // namespace detail

// Runs `fn` on the blocking pool and answers what it returns (an exception it throws is
// thrown here). The wait cannot be cancelled: `fn` may borrow the caller's locals.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking(F fn) {
  using R = std::invoke_result_t<F&>;
  auto executor = co_await asio::this_coro::executor;
  auto& pool = asio::use_service<BlockingPool>(asio::query(executor, asio::execution::context));
  detail::JobResult<R> result;
  std::exception_ptr error;
  auto token = asio::use_awaitable;
  co_await asio::async_initiate<decltype(token), void()>(
      [&](auto handler) {
        auto work = asio::prefer(asio::get_associated_executor(handler),
                                 asio::execution::outstanding_work.tracked);
        asio::post(pool.pool(), [&fn, &result, &error, handler = std::move(handler),
                                 work = std::move(work)]() mutable {
          try {
            result.run(fn);
          } catch (...) {
            error = std::current_exception();
          }
          asio::post(work, std::move(handler));
        });
      },
      token);
  if (error) std::rethrow_exception(error);
  co_return result.take();
}

// The kind of the error blocking_result() makes of an exception: the job itself broke down,
// as opposed to answering a failure of its own.
inline constexpr base::ErrorKind kJobBrokeDown{"blocking job broke down"};

// blocking() for a job that answers a base::Result, where the caller's answer must be a
// failure text whatever went wrong: an exception the job throws comes back as an error with
// its text, of the kind kJobBrokeDown.
template <class F>
asio::awaitable<std::invoke_result_t<F&>> blocking_result(F fn) {
  using R = std::invoke_result_t<F&>;
  std::optional<base::Error> thrown;
  try {
    co_return co_await blocking(std::move(fn));
  } catch (const std::exception& e) {
    thrown.emplace(e.what());
  } catch (...) {
    thrown.emplace("неизвестная ошибка фоновой работы");
  }
  co_return R(std::move(*thrown).with_kind(kJobBrokeDown));
}

}  // namespace runtime
