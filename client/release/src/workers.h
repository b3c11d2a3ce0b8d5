#pragma once

// The release library's one way to spread blocking work over threads of its own.

#include <cstddef>
#include <functional>

namespace release {

// Runs `worker` on `count` threads of its own and returns when every run has ended. Each run
// must take its work from a shared queue until that is empty, so that any number of runs finish
// it: where the system gives fewer threads, the ones it gave do all the work, and where it gives
// none, the caller's thread does.
void run_workers(std::size_t count, const std::function<void()>& worker);

// Calls `body` once for each index below `count`, on up to `threads` threads at once; returns
// when every call has ended.
void for_each_index(std::size_t count, std::size_t threads,
                    const std::function<void(std::size_t index)>& body);

}  // namespace release
