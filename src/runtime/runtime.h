#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "src/runtime/asio.h"

namespace runtime {

// The asynchronous runtime: one io_context run by a few worker threads, and its blocking pool.
// Every async command and background task is a coroutine spawned here.
//
// Each spawned task gets a strand of its own: its steps never run at the same time as each
// other (nor those of the children a select starts), while different tasks run in parallel.
class Runtime {
 public:
  struct Options {
    std::size_t workers = 4;
    std::size_t blocking_threads = 8;
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context::executor_type executor() { return context_->get_executor(); }

  // Starts `task` and returns at once; nobody waits for it. An exception that escapes the task
  // is a fault: it is written to standard error and the process goes on.
  void spawn(asio::awaitable<void> task);

  // Stops the workers and waits for the blocking jobs under way. Tasks that have not finished
  // stay suspended and are destroyed with the runtime; shared state that their waits refer to
  // must outlive it, which is why the owner stops the runtime first and destroys it last.
  void stop();

 private:
  std::unique_ptr<asio::io_context> context_;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keep_running_;
  std::vector<std::thread> workers_;
};

}  // namespace runtime
