#pragma once

// The game client build: its folder, the status the page shows, the one job that may run at a
// time (install, update, repair, uninstall), the check against the channel's manifest, and the
// game process the launcher started from it.
//
// client_build::Manager is a handle: copies share one state, so a task or a job takes a copy
// and the application keeps the original. Two short plain locks guard it, always in this
// order: the state lock, then the child lock (never the other way round, and neither across a
// wait on the runtime). A job's progress reports add two locks in front of them: the
// download's own progress lock, then the reporter's last-emit lock.
//
//   client_build::Manager manager = app.build_manager();
//   if (!manager.begin_job(client_build::Job::install)) ... "со сборкой уже идёт работа"
//   ... client_build::emit_build_status(app); work; manager.end_job(result); emit again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/error.h"
#include "client/base/json.h"
#include "client/base/result.h"
#include "client/release/src/manifest.h"
#include "client/release/src/minisign.h"
#include "client/release/src/source.h"
#include "src/shell/commands.h"
#include "src/runtime/asio.h"
#include "src/runtime/clock.h"

namespace app {
class App;
}

namespace client_build {

namespace fs = std::filesystem;

enum class Job { install, update, repair, uninstall };
std::span<const base::json::EnumText<Job>> enum_texts(Job);

// The update the last successful check offered.
struct Available {
  std::string version;
  std::uint64_t download = 0;  // bytes the update would fetch
  bool mandatory = false;
  bool operator==(const Available&) const = default;
};

// What the build folder's installed manifest says about itself.
struct InstalledBuild {
  std::string version;
  std::string channel;
  bool operator==(const InstalledBuild&) const = default;
};

struct Progress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};

// The record behind the manager's state lock.
struct BuildState {
  std::optional<Progress> progress;  // none until the running job first reports
  std::optional<Available> available;
  std::optional<std::string> error;  // the last failure of a check or a job
  bool launching = false;            // a game start is under way
  std::optional<Job> job;            // at most one at a time
};

// What the build commands answer and the "build" event carries.
struct BuildStatus {
  std::string dir;
  std::optional<InstalledBuild> installed;
  std::optional<Available> available;
  std::optional<Job> job;
  std::optional<Progress> progress;
  std::optional<std::string> error;
  bool running = false;
};

// Keys in the order the page reads them: dir, installed, available, job, progress, error,
// running; every absent value is null.
base::json::Value to_json(const BuildStatus& status);

// The game process the launcher started, as the manager keeps it. Dropping it leaves the game
// running.
class GameProcess {
 public:
  virtual ~GameProcess() = default;
  // Whether it has ended, asked without waiting; an error when the question cannot be asked.
  virtual base::Result<bool> exited() = 0;
};

// The texts of the refusals every caller of the job slot gives.
inline constexpr std::string_view kBusyText = "со сборкой уже идёт работа";

class LaunchGuard;

class Manager {
 public:
  // No job, no progress, no offer, no error, no launch, no game process.
  Manager();

  // A game process started by the launcher is kept and has not ended. One that has ended, or
  // that cannot be asked, is forgotten. Takes the child lock.
  bool is_running() const;
  // The status of `folder`: reads its installed manifest and asks is_running, all under the
  // state lock.
  BuildStatus status(const fs::path& folder) const;
  // A job runs or a game start is under way.
  bool busy() const;

  // Takes the job slot: only while no job runs and no start is under way. Clears progress and
  // error; the offer stays.
  bool begin_job(Job job) const;
  // Frees the job slot. Success clears the error and, unless the job was an uninstall, the
  // offer; a failure becomes the error and keeps the offer.
  void end_job(const base::Result<void>& result) const;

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
  friend class LaunchGuard;

  template <class T>
  struct Guarded {
    std::mutex mutex;
    T value;
  };
  using State = Guarded<BuildState>;
  using Child = Guarded<std::unique_ptr<GameProcess>>;

  std::shared_ptr<State> state_;
  std::shared_ptr<Child> child_;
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

// ---- The folder, the installed build and the status ----

// Whether a folder can be the build folder: a local folder named by an absolute path in UTF-8
// (the setting keeps text, and any other name would be kept as a different folder).
bool is_usable_build_dir(const fs::path& folder);

// The effective build folder: the setting `build_dir` when it is set to a usable folder, else
// "BRENVO/CS 1.6" in the local application data folder (the temporary folder when that is
// unknown). Nothing is created.
fs::path build_dir(app::App& app);

// The installed manifest's version and channel; none when it is missing, unreadable or invalid.
std::optional<InstalledBuild> installed_build(const fs::path& folder);

// The installed manifest of a folder the player acts on; a missing one fails with the release
// library's "not installed" text, an unreadable or invalid one with its error text.
base::Result<release::manifest::Manifest> require_installed_manifest(const fs::path& folder);

// The status of the effective build folder, computed on the calling thread.
BuildStatus status(app::App& app);
// The same on the blocking pool, as every build command answers: it reads from the disk.
asio::awaitable<base::Result<BuildStatus>> current_build_status(app::App& app);
// Sends "build" with the status; a failure to deliver it is ignored.
void emit_build_status(app::App& app);

// The one text a failure shows the page: the release library's own text alone for its install
// errors (beneath any context added above them), the whole chain otherwise.
std::string error_text(const base::Error& error);

// The progress callback of one job: keeps the state's progress current on every report, and
// sends "build" at most every 200 ms of the application's clock, and always for the report
// that completes the download. The first report always goes out.
class ProgressReporter {
 public:
  ProgressReporter(app::App& app, Manager manager);

  // Called from the download's workers, one call at a time.
  void report(std::uint64_t downloaded, std::uint64_t total);

 private:
  app::App& app_;
  Manager manager_;
  std::mutex mutex_;
  runtime::Clock::time_point last_emit_;
};

// ---- The check ----

// The build file server: the scheme and host of the API base followed by "/build" (a base
// without "://" is kept whole).
std::string build_source_url(std::string_view api_base);

// The build's public key from the text the launcher carries: its first line that is neither
// blank nor an "untrusted comment" is the key itself (56 base64 characters) or the path of a
// minisign public key file. Failures are texts for the page.
base::Result<release::minisign::PublicKey> public_key(std::string_view key_text);

// Compares the build in `folder` with the signed manifest of the player's channel on the build
// server at `source_url`: none when it is current, else what the update would bring. Blocking.
base::Result<std::optional<Available>> check(std::string_view source_url, std::string_view key_text,
                                             const fs::path& folder, bool beta);

// Runs the check for the effective folder and channel, records its outcome in the state
// (offer, or error and the telemetry event "update_error"), and sends "build". May run beside
// a job.
asio::awaitable<base::Result<void>> check_build(app::App& app);

// ---- The jobs ----

// Blob fetches of one job, counted from any thread: every attempt, and those that failed.
struct FetchStats {
  std::atomic<std::uint64_t> fetches{0};
  std::atomic<std::uint64_t> failures{0};
};

// A build source that counts the fetches through it; everything else passes unchanged.
class CountingSource final : public release::source::Source {
 public:
  CountingSource(std::unique_ptr<release::source::Source> inner, std::shared_ptr<FetchStats> stats);

  base::Result<std::string> get(std::string_view relative) override;
  base::Result<std::uint64_t> fetch(std::string_view relative, const fs::path& destination,
                                    std::uint64_t size, release::source::Throttle& hook) override;

 private:
  std::unique_ptr<release::source::Source> inner_;
  std::shared_ptr<FetchStats> stats_;
};

// The player's download limit in bytes per second: none for 0, else 125,000 per Mbit/s.
std::optional<std::uint64_t> rate_limit(std::uint32_t download_limit_mbps);

// What the blocking body of an install, update or repair works with.
struct InstallInputs {
  std::string source_url;
  std::string key_text;
  std::string launcher_version;
  fs::path folder;
  std::optional<std::uint64_t> rate_limit;
  std::function<void(std::uint64_t downloaded, std::uint64_t total)> progress;
  std::shared_ptr<FetchStats> stats;
  Manager manager;
  bool beta = false;
  bool repair = false;
};

// Brings the folder to the channel's manifest (with four download threads and five attempts
// per file). Blocking. Failures are texts for the page.
base::Result<void> install(const InstallInputs& inputs);

// The install, update or repair job: takes the job slot, runs the install on the blocking pool,
// records telemetry (and, for a repair, the time of this full check), frees the slot; "build"
// goes out at both ends and with the progress.
asio::awaitable<base::Result<void>> run_build_job(app::App& app, Job job);

// Removes the build from `folder`: every file its installed manifest lists, except the player's
// own (unless `remove_user`) and skins or skies the player changed; with `remove_user` also the
// demos directly in "cstrike"; then the update folder and the installed manifest. Nothing is
// removed when a file to remove is in use. Blocking. Failures are texts for the page.
base::Result<void> uninstall(const fs::path& folder, const Manager& manager, bool remove_user);

// The uninstall job: the job slot, the uninstall on the blocking pool, "build" at both ends.
asio::awaitable<base::Result<void>> run_uninstall_job(app::App& app, bool remove_user);

// ---- The folder choice ----

// Asks the player for a folder with the desktop's folder dialog. Blocking: waits for the player.
base::Result<std::optional<fs::path>> pick_folder(app::App& app);

// The build folder for the folder the player picked: the picked folder itself when it holds a
// build, is empty or cannot be listed; otherwise its sub-folder "BRENVO CS 1.6", so the build
// never mixes with files it does not own. Nothing is created.
fs::path folder_for_build(const fs::path& picked);

// ---- The hourly check ----

// Whether the last full verification, at Unix second `full_check_at`, is a week old or more; never
// for a clock set before 1970 or a verification in the future.
bool repair_due(std::chrono::system_clock::time_point now, std::uint64_t full_check_at);

// Keeps an installed build current without the player: 15 s after the start and then an hour
// after each pass has ended, checks the build and repairs it when the last full verification is
// a week old, or else updates it when an update is offered. Does nothing while a job runs, a
// game start is under way or the launcher's game runs. Never returns.
asio::awaitable<void> build_check_loop(app::App& app);

// ---- Starting the game ----

// Starts "hl.exe" of the build folder for the claim `guard` (which ends when this returns):
// refused when the launcher's game runs, no build is installed, a mandatory update is offered
// or the build's files are not as installed; an interrupted update whose manifest the build key
// (`key_text`, read as public_key reads it) verifies is completed first. The game gets `args`
// unchanged, the build folder as its working folder and the launcher's environment, with
// "BRENVO_PIPE" set to `pipe_name` when given and removed otherwise. The manager keeps the
// process. Answers its id. Blocking. Failures are texts for the page.
base::Result<std::uint32_t> launch(const fs::path& folder, std::string_view key_text,
                                   const std::vector<std::string>& args,
                                   const std::optional<std::string>& pipe_name,
                                   const Manager& manager, LaunchGuard guard);

// build_status, build_check, build_run, build_uninstall and pick_build_dir.
void register_commands(commands::Registry& registry, app::App& app);

}  // namespace client_build
