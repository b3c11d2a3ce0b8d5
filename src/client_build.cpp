/*
 * Keeps the build's shared state behind two locks and turns it into the status the page receives.
 * A job claims the slot with begin_job, reports through ProgressReporter and frees the slot with
 * end_job. Each status is assembled afresh from the manifest on disk, the stored state and the
 * kept game process. Apart from progress reports, changing the state sends nothing: the caller
 * follows up with emit_build_status.
 */
#include "src/client_build.h"

#include <array>
#include <chrono>
#include <system_error>

#include "client/base/text.h"
#include "client/release/src/apply.h"
#include "client/release/src/state.h"
#include "src/app/app.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::json::Value;

// The argument only selects the overload by type. The table is static because the returned span
// does not own it.
std::span<const base::json::EnumText<Job>> enum_texts(Job) {
  static constexpr std::array<base::json::EnumText<Job>, 4> kTexts = {{
      {Job::install, "install"},
      {Job::update, "update"},
      {Job::repair, "repair"},
      {Job::uninstall, "uninstall"},
  }};
  return kTexts;
}

// Each optional key is set to null first and overwritten when there is a value, so it is present
// either way and keeps its place.
Value to_json(const BuildStatus& s) {
  Value out = Value::object();
  out["dir"] = s.dir;
  out["installed"] = nullptr;
  if (s.installed)
    out["installed"] = {{"version", s.installed->version}, {"channel", s.installed->channel}};
  out["available"] = nullptr;
  if (s.available) {
    out["available"] = {{"version", s.available->version},
                        {"mandatory", s.available->mandatory},
                        {"download", s.available->download}};
  }
  out["job"] = nullptr;
  if (s.job) out["job"] = base::json::enum_text(*s.job);
  out["progress"] = nullptr;
  if (s.progress) {
    out["progress"] = {{"downloaded", s.progress->downloaded}, {"total", s.progress->total}};
  }
  out["error"] = nullptr;
  if (s.error) out["error"] = *s.error;
  out["running"] = s.running;
  return out;
}

Manager::Manager() : state_(std::make_shared<State>()), child_(std::make_shared<Child>()) {}

// Const, yet it may drop the kept process: constness stops at the shared pointers, which is also
// why the changing methods of this handle can be const.
bool Manager::is_running() const {
  std::lock_guard lock(child_->mutex);
  if (!child_->value) return false;
  base::Result<bool> exited = child_->value->exited();
  if (exited.ok() && !*exited) return true;
  child_->value.reset();
  return false;
}

// Holding the state lock throughout makes the fields belong to one moment, but begin_job and
// set_progress wait while the manifest is read. The mutex is not recursive, so this must not be
// called with the state lock held.
BuildStatus Manager::status(const fs::path& folder) const {
  std::lock_guard lock(state_->mutex);
  const BuildState& s = state_->value;
  return BuildStatus{
      .dir = folder.string(),
      .installed = installed_build(folder),
      .available = s.available,
      .job = s.job,
      .progress = s.progress,
      .error = s.error,
      .running = is_running(),
  };
}

// The answer can be outdated as soon as the lock is released. To claim the slot, rely on
// begin_job, which tests and takes it under one lock.
bool Manager::busy() const {
  std::lock_guard lock(state_->mutex);
  return state_->value.launching || state_->value.job.has_value();
}

bool Manager::begin_job(Job job) const {
  std::lock_guard lock(state_->mutex);
  BuildState& s = state_->value;
  if (s.launching || s.job) return false;
  s.job = job;
  s.progress.reset();
  s.error.reset();
  return true;
}

void Manager::end_job(const base::Result<void>& result) const {
  std::lock_guard lock(state_->mutex);
  BuildState& s = state_->value;
  // Remembered before the slot is cleared, because the offer's fate below depends on which job
  // ended.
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

void Manager::set_available(std::optional<Available> available) const {
  std::lock_guard lock(state_->mutex);
  state_->value.available = std::move(available);
  state_->value.error.reset();
}

void Manager::set_error(std::string text) const {
  std::lock_guard lock(state_->mutex);
  state_->value.error = std::move(text);
}

void Manager::set_progress(std::uint64_t downloaded, std::uint64_t total) const {
  std::lock_guard lock(state_->mutex);
  state_->value.progress = Progress{downloaded, total};
}

void Manager::keep_game(std::unique_ptr<GameProcess> game) const {
  // Declared outside the locked block so that the old process object is destroyed after the child
  // lock is released.
  std::unique_ptr<GameProcess> previous;
  {
    std::lock_guard lock(child_->mutex);
    previous = std::exchange(child_->value, std::move(game));
  }
}

BuildState Manager::state() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

// An empty path is not absolute, so it is refused too.
bool is_usable_build_dir(const fs::path& folder) {
  return folder.is_absolute() && base::is_valid_utf8(folder.native());
}

// Worked out anew on each call, so a changed setting takes effect at the next one. A setting of
// "games/cs" is passed over for the default folder.
fs::path build_dir(app::App& app) {
  // The file may have been written by hand: a relative folder would follow the working folder.
  if (auto chosen = app.settings().get().build_dir; chosen && is_usable_build_dir(*chosen)) {
    return fs::path(*chosen);
  }
  fs::path base;
  if (auto local = app.folders().local_app_data(); local.ok()) {
    base = *local;
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
  }
  return base / "BRENVO" / "CS 1.6";
}

std::optional<InstalledBuild> installed_build(const fs::path& folder) {
  auto loaded = release::update::load_installed_manifest(folder);
  if (!loaded.ok() || !loaded->has_value()) return std::nullopt;
  return InstalledBuild{(*loaded)->version, (*loaded)->channel};
}

base::Result<release::manifest::Manifest> require_installed_manifest(const fs::path& folder) {
  auto loaded = release::update::load_installed_manifest(folder);
  if (!loaded.ok()) return base::Error(error_text(loaded.error()));
  if (!loaded->has_value()) {
    return base::Error(error_text(release::update::UpdateError::not_installed()));
  }
  // The first star opens the result, the second the optional; both were checked above. The
  // manifest is moved out because its holder is a local.
  return std::move(**loaded);
}

BuildStatus status(app::App& app) {
  return app.build_manager().status(build_dir(app));
}

asio::awaitable<base::Result<BuildStatus>> current_build_status(app::App& app) {
  auto job = [&app]() -> base::Result<BuildStatus> { return status(app); };
  co_return co_await runtime::blocking_result(std::move(job));
}

void emit_build_status(app::App& app) {
  (void)app.emit("build", to_json(status(app)));
}

std::string error_text(const base::Error& error) {
  if (auto own = release::update::UpdateError::find(error)) return own->text;
  return error.chain();
}

// The last emit is set one second back, beyond the 200 ms interval, so the first report passes the
// time test.
ProgressReporter::ProgressReporter(app::App& app, Manager manager)
    : app_(app),
      manager_(std::move(manager)),
      last_emit_(app.clock().now() - std::chrono::seconds(1)) {}

void ProgressReporter::report(std::uint64_t downloaded, std::uint64_t total) {
  // Stored before the time test, so a report that is not sent still shows in the next status.
  manager_.set_progress(downloaded, total);
  std::lock_guard lock(mutex_);
  const runtime::Clock::time_point now = app_.clock().now();
  // After an emit at 0 ms, an unfinished report at 150 ms is only stored; one at 210 ms is sent,
  // and the interval restarts from 210. A report of 0 of 0 counts as complete and is sent at once.
  if (downloaded == total || now - last_emit_ >= std::chrono::milliseconds(200)) {
    last_emit_ = now;
    emit_build_status(app_);
  }
}

}  // namespace client_build
