/*
 * Runs coroutines on one shared io_context. The constructor registers the blocking pool before any
 * worker starts, spawn() puts each task on a fresh strand, and report_escaped() is told how each
 * one ended. stop() takes this down in order, workers first and pool last.
 */
#include "src/runtime/runtime.h"

#include <exception>
#include <system_error>

#include "client/base/log.h"
#include "src/runtime/blocking.h"

namespace runtime {

namespace {

void report_escaped(std::exception_ptr error) {
  if (!error) return;
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error& e) {
    // A task cancelled from outside ends this way; that is no fault.
    if (e.code() == asio::error::operation_aborted) return;
    base::log("runtime", "a task ended with an exception: {}", e.what());
  } catch (const std::exception& e) {
    base::log("runtime", "a task ended with an exception: {}", e.what());
  } catch (...) {
    base::log("runtime", "a task ended with an unknown exception");
  }
}

}  // namespace

Runtime::Runtime(Options options) : context_(std::make_unique<asio::io_context>()) {
  asio::make_service<BlockingPool>(*context_, options.blocking_threads);
  // Without this guard a worker's run() would return as soon as the context had no work, as is the
  // case before the first spawn.
  keep_running_.emplace(context_->get_executor());
  workers_.reserve(options.workers);
  for (std::size_t i = 0; i < options.workers; ++i) {
    workers_.emplace_back([this] { context_->run(); });
  }
}

Runtime::~Runtime() {
  stop();
}

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(asio::make_strand(*context_), std::move(task), report_escaped);
}

void Runtime::stop() {
  // A second call, such as the destructor's after an explicit stop, finds neither workers nor
  // guard and does nothing.
  if (workers_.empty() && !keep_running_) return;
  keep_running_.reset();
  context_->stop();
  for (auto& worker : workers_) worker.join();
  workers_.clear();
  asio::use_service<BlockingPool>(*context_).join();
}

}  // namespace runtime
