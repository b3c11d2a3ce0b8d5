/*
 * Holds the build's state and the launcher's game process, each behind its own mutex, and hands
 * out claims on the build. begin_job and begin_launch test and set the state under one lock, so a
 * job and a game start exclude each other. The JobSlot or LaunchGuard they return shares the state
 * and gives the claim back when it is finished or destroyed.
 */
#include "src/game_build/manager.h"

#include <utility>

namespace client_build {

using base::Error;
using base::Result;

Manager::Manager() : state_(std::make_shared<State>()), child_(std::make_shared<Child>()) {}

bool Manager::is_running() const {
  base::MutexLock lock(child_->mutex);
  if (!child_->value) return false;
  Result<bool> exited = child_->value->exited();
  if (exited.ok() && !*exited) return true;
  // Reached when the game has ended or cannot be asked: both count as not running, and the process
  // is dropped, so later calls do not ask again.
  child_->value.reset();
  return false;
}

BuildStatus Manager::status(const std::filesystem::path& folder,
                            std::optional<InstalledBuild> installed) const {
  // Held throughout, so the state's fields come from one moment. is_running takes the child lock
  // inside it; code holding the child lock must therefore never take the state lock, or the two
  // could deadlock.
  base::MutexLock lock(state_->mutex);
  return BuildStatus{
      .dir = folder.string(),
      .installed = std::move(installed),
      .available = state_->value.available,
      .job = state_->value.job,
      .progress = state_->value.progress,
      .error = state_->value.error,
      .running = is_running(),
  };
}

bool Manager::busy() const {
  base::MutexLock lock(state_->mutex);
  return state_->value.launching || state_->value.job.has_value();
}

Result<JobSlot> Manager::begin_job(Job job) const {
  base::MutexLock lock(state_->mutex);
  BuildState& s = state_->value;
  // A refused job leaves the running one's progress and error untouched. A running game is not
  // tested here; install does that itself.
  if (s.launching || s.job) return Error(std::string(kBusyText));
  s.job = job;
  s.progress.reset();
  s.error.reset();
  return JobSlot(state_);
}

void Manager::set_available(std::optional<Available> available) const {
  base::MutexLock lock(state_->mutex);
  state_->value.available = std::move(available);
  state_->value.error.reset();
}

void Manager::set_error(std::string text) const {
  base::MutexLock lock(state_->mutex);
  state_->value.error = std::move(text);
}

void Manager::set_progress(std::uint64_t downloaded, std::uint64_t total) const {
  base::MutexLock lock(state_->mutex);
  state_->value.progress = Progress{downloaded, total};
}

void Manager::keep_game(std::unique_ptr<GameProcess> game) const {
  // Declared outside the block so that the replaced process is destroyed after the child lock is
  // released.
  std::unique_ptr<GameProcess> previous;
  {
    base::MutexLock lock(child_->mutex);
    previous = std::exchange(child_->value, std::move(game));
  }
}

Result<LaunchGuard> Manager::begin_launch() const {
  base::MutexLock lock(state_->mutex);
  BuildState& s = state_->value;
  // is_running takes the child lock inside the state lock, in the manager's order.
  if (s.launching || is_running()) return Error("игра уже запускается или запущена");
  if (s.job) return Error(std::string(kBusyText));
  if (s.available && s.available->mandatory) return Error(std::string(kMandatoryUpdateText));
  s.launching = true;
  return LaunchGuard(state_);
}

BuildState Manager::state() const {
  base::MutexLock lock(state_->mutex);
  return state_->value;
}

JobSlot::~JobSlot() {
  // Empty once finish has run. Otherwise the job was abandoned, and only its claim and progress
  // are cleared, while the error and the offer stay.
  if (!state_) return;
  base::MutexLock lock(state_->mutex);
  state_->value.job.reset();
  state_->value.progress.reset();
}

void JobSlot::finish(const Result<void>& result) {
  if (!state_) return;
  {
    base::MutexLock lock(state_->mutex);
    BuildState& s = state_->value;
    // Copied before the reset, because whether the offer is dropped depends on which job this was.
    const std::optional<Job> finished = s.job;
    s.job.reset();
    s.progress.reset();
    if (result.ok()) {
      s.error.reset();
      // An uninstall says nothing about what the channel offers.
      if (finished != Job::uninstall) s.available.reset();
    } else {
      s.error = result.error().chain();
    }
  }
  // Done after the lock is released: this may be the last owner of the state, and the mutex lives
  // inside it. It also turns the destructor and a second finish into no-ops.
  state_.reset();
}

LaunchGuard::~LaunchGuard() {
  if (!state_) return;
  base::MutexLock lock(state_->mutex);
  state_->value.launching = false;
}

}  // namespace client_build
