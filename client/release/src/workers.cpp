/*
 * Spreads blocking work over short-lived threads: `for_each_index` shares one atomic counter among
 * the runs that `run_workers` starts and joins.
 */
#include "client/release/src/workers.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace release {

void run_workers(std::size_t count, const std::function<void()>& worker) {
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < count; ++i) {
    try {
      threads.emplace_back(worker);
    } catch (const std::system_error&) {
      break;
    }
  }
  if (threads.empty() && count > 0) worker();
  for (std::thread& thread : threads) thread.join();
}

void for_each_index(std::size_t count, std::size_t threads,
                    const std::function<void(std::size_t index)>& body) {
  std::atomic<std::size_t> next{0};
  run_workers(std::min(threads, count), [&] {
    // Each increment hands out an index once; with `count` 3, a draw of 3 ends that run.
    for (std::size_t i = next++; i < count; i = next++) body(i);
  });
}

}  // namespace release
