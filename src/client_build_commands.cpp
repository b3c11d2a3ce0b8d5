// The build commands the page reads and drives the build with, and the choice of the build
// folder. Each answers the status as it is once its work has ended.

#include <dirent.h>

#include <cerrno>
#include <memory>

#include "client/release/src/fsutil.h"
#include "src/app/app.h"
#include "src/client_build.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

constexpr std::string_view kFolderDialogTitle = "Папка для сборки BRENVO";
constexpr std::string_view kFolderBusyText = "со сборкой идёт работа: дождитесь окончания";

asio::awaitable<Result<Value>> answer_status(app::App& app) {
  CO_ASSIGN_OR_RETURN(BuildStatus now, co_await current_build_status(app));
  co_return to_json(now);
}

// Whether listing the folder yields anything at all; an entry that cannot be read counts.
// None when the folder cannot be listed.
std::optional<bool> holds_entries(const fs::path& folder) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return std::nullopt;
  while (true) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) return errno != 0;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return true;
  }
}

asio::awaitable<Result<Value>> pick_build_dir(app::App& app) {
  Manager manager = app.build_manager();
  if (manager.busy()) co_return Error(std::string(kFolderBusyText));
  // The folder is kept where it really is: a link may lead into Steam's folders, or be turned
  // later to lead anywhere else.
  auto dialog = [&app]() -> Result<std::optional<fs::path>> {
    ASSIGN_OR_RETURN(std::optional<fs::path> picked, pick_folder(app));
    if (!picked || !is_usable_build_dir(*picked)) return std::optional<fs::path>();
    ASSIGN_OR_RETURN(fs::path real, release::fsutil::real_path(*picked));
    if (!is_usable_build_dir(real)) return std::optional<fs::path>();
    return std::optional<fs::path>(std::move(real));
  };
  CO_ASSIGN_OR_RETURN(std::optional<fs::path> picked,
                      co_await runtime::blocking_result(std::move(dialog)));
  if (!picked) co_return co_await answer_status(app);
  // The dialog may have been open for long: a job that began meanwhile (the hourly check's)
  // must not have its folder changed under it.
  if (manager.busy()) co_return Error(std::string(kFolderBusyText));

  auto save = [&app, &picked] { return app.settings().set_build_dir(folder_for_build(*picked)); };
  CO_RETURN_IF_ERROR(co_await runtime::blocking_result(std::move(save)));
  manager.set_available(std::nullopt);
  // A failed check is the status's error already.
  (void)co_await check_build(app);
  co_return co_await answer_status(app);
}

}  // namespace

Result<std::optional<fs::path>> pick_folder(app::App& app) {
  return app.folder_dialog().choose_folder(kFolderDialogTitle);
}

fs::path folder_for_build(const fs::path& picked) {
  if (installed_build(picked)) return picked;
  if (holds_entries(picked).value_or(false)) return picked / "BRENVO CS 1.6";
  return picked;
}

void register_commands(commands::Registry& registry, app::App& app) {
  registry.add_async("build_status", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    co_return co_await answer_status(app);
  });

  registry.add_async("build_check", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    CO_RETURN_IF_ERROR(co_await check_build(app));
    co_return co_await answer_status(app);
  });

  registry.add_async("build_run", [&app](commands::Args args) -> asio::awaitable<Result<Value>> {
    CO_ASSIGN_OR_RETURN(Job job, args.get<Job>("job"));
    if (job == Job::uninstall) co_return Error("удаление — командой build_uninstall");
    CO_RETURN_IF_ERROR(co_await run_build_job(app, job));
    co_return co_await answer_status(app);
  });

  registry.add_async("build_uninstall",
                     [&app](commands::Args args) -> asio::awaitable<Result<Value>> {
                       CO_ASSIGN_OR_RETURN(bool remove_user, args.get<bool>("removeUser"));
                       CO_RETURN_IF_ERROR(co_await run_uninstall_job(app, remove_user));
                       co_return co_await answer_status(app);
                     });

  registry.add_async("pick_build_dir", [&app](commands::Args) -> asio::awaitable<Result<Value>> {
    co_return co_await pick_build_dir(app);
  });
}

}  // namespace client_build
