#pragma once

// The game build's shared state: the one job that may run at a time, the offered update, the
// last error, the progress of the running job, and the game process the launcher started.
//
// client_build::Manager is a handle: copies share one state, so a task or a job takes a copy
// and the application keeps the original. Two short plain locks guard it, always in this
// order: the state lock, then the child lock (never the other way round, and neither across a
// wait on the runtime). A job's progress reports add two locks in front of them: the
// download's own progress lock, then the reporter's last-emit lock.
//
//   CO_ASSIGN_OR_RETURN(client_build::JobSlot slot, manager.begin_job(client_build::Job::install));
//   ... work; emit the status ...
//   slot.finish(result);  // or the slot's end frees it, the error and the offer untouched

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/base/mutex.h"
#include "client/base/result.h"
#include "src/game_build/build_status.h"
#include "src/game_build/game_process.h"

namespace client_build {

// The refusals of the build's claims: the job slot taken, and a mandatory update not yet
// installed.
inline constexpr std::string_view kBusyText = "со сборкой уже идёт работа";
inline constexpr std::string_view kMandatoryUpdateText =
    "вышло обязательное обновление сборки: дождитесь установки";

// The record behind the manager's state lock.
struct BuildState {
  std::optional<Progress> progress;  // none until the running job first reports
  std::optional<Available> available;
  std::optional<std::string> error;  // the last failure of a check or a job
  bool launching = false;            // a game start is under way
  std::optional<Job> job;            // at most one at a time
};

class JobSlot;
class LaunchGuard;

class Manager {
 public:
  // No job, no progress, no offer, no error, no launch, no game process.
  Manager();

  // A game process started by the launcher is kept and has not ended. One that has ended, or
  // that cannot be asked, is forgotten. Takes the child lock.
  bool is_running() const;
  // The status of `folder`, whose installed build the caller has read: the state's fields and
  // is_running, under the state lock.
  BuildStatus status(const std::filesystem::path& folder,
                     std::optional<InstalledBuild> installed) const;
  // A job runs or a game start is under way.
  bool busy() const;

  // Takes the job slot for `job`: only while no job runs and no start is under way (else fails
  // with kBusyText). Clears progress and error; the offer stays. The slot is held as long as
  // the answer lives.
  base::Result<JobSlot> begin_job(Job job) const;

  // The outcome of a successful check (none: the build is current); clears the error.
  void set_available(std::optional<Available> available) const;
  // The failure of a check: the offer stays.
  void set_error(std::string text) const;
  void set_progress(std::uint64_t downloaded, std::uint64_t total) const;

  // Keeps the game process just started, dropping (not ending) the one kept before.
  void keep_game(std::unique_ptr<GameProcess> game) const;

  // Claims the build for a game start, against jobs and against a second start: refused while
  // a start is under way or the launcher's game runs, while a job runs, and while a mandatory
  // update is offered. The claim lasts as long as the guard.
  base::Result<LaunchGuard> begin_launch() const;

  // A copy of the state as it is now.
  BuildState state() const;

 private:
  friend class JobSlot;
  friend class LaunchGuard;

  struct State {
    base::Mutex mutex;
    BuildState value GUARDED_BY(mutex);
  };
  struct Child {
    base::Mutex mutex;
    std::unique_ptr<GameProcess> value GUARDED_BY(mutex);
  };

  std::shared_ptr<State> state_;
  std::shared_ptr<Child> child_;
};

// The running job: while one lives, no second job and no game start can begin.
class JobSlot {
 public:
  JobSlot(JobSlot&& other) noexcept = default;
  JobSlot& operator=(JobSlot&&) = delete;
  // A slot that ends unfinished frees the job slot and leaves the error and the offer as they
  // were.
  ~JobSlot();

  // Frees the job slot with the job's outcome: success clears the error and, unless the job
  // was an uninstall, the offer; a failure becomes the error and keeps the offer.
  void finish(const base::Result<void>& result);

 private:
  friend class Manager;
  explicit JobSlot(std::shared_ptr<Manager::State> state) : state_(std::move(state)) {}

  std::shared_ptr<Manager::State> state_;  // null once moved from or finished
};

// A game start under way: while one lives, no job can begin and no second start either. Its end
// (the start done, failed or given up) clears the claim.
class LaunchGuard {
 public:
  LaunchGuard(LaunchGuard&& other) noexcept = default;
  LaunchGuard& operator=(LaunchGuard&&) = delete;
  ~LaunchGuard();

 private:
  friend class Manager;
  explicit LaunchGuard(std::shared_ptr<Manager::State> state) : state_(std::move(state)) {}

  std::shared_ptr<Manager::State> state_;  // null once moved from
};

}  // namespace client_build
