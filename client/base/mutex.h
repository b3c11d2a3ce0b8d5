#pragma once

// The one mutex of the project: std::mutex with the capability that clang's thread-safety
// analysis checks, so a field marked GUARDED_BY(mutex) is only touched while it is held.
// libstdc++'s own mutex carries no such attribute.
//
//   mutable base::Mutex mutex_;
//   Record record_ GUARDED_BY(mutex_);
//   ...
//   base::MutexLock lock(mutex_);
//   record_.count += 1;
//
// A wait on a condition takes std::condition_variable_any on the Mutex itself, in a loop in the
// function that holds the lock (the analysis does not look into a predicate's lambda):
//
//   while (!done_) changed_.wait(mutex_);

#include <mutex>

#include "client/base/thread_annotations.h"

namespace base {

class CAPABILITY("mutex") Mutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a Mutex for the rest of its scope.
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
  ~MutexLock() RELEASE() { mutex_.unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& mutex_;
};

}  // namespace base
