/*
 * Registers the page's commands for the game build, each a coroutine that answers with the build's
 * status as JSON. A command does its work first and then reads the status anew through
 * answer_status(), so the page sees the result of what it asked for. An error from the work ends
 * the command and becomes its answer, except for the check that follows a change of folder.
 */
#include "src/game_build/build_commands.h"

#include "client/release/src/fsutil.h"
#include "src/game_build/check.h"
#include "src/game_build/folder.h"
#include "src/game_build/install_job.h"
#include "src/game_build/status.h"
#include "src/game_build/uninstall.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

constexpr std::string_view kFolderBusyText = "со сборкой идёт работа: дождитесь окончания";

// Takes the services by value, since the coroutine may be suspended after the caller's own object
// is gone.
asio::awaitable<Result<Value>> answer_status(Services services) {
  CO_ASSIGN_OR_RETURN(BuildStatus now, co_await current_build_status(services));
  co_return to_json(now);
}

// Closing the dialog without a choice, or choosing an unusable folder, changes nothing and is no
// error: the answer is then the present status.
asio::awaitable<Result<Value>> pick_build_dir(Services services) {
  const Manager& manager = services.manager;
  if (manager.busy()) co_return Error(std::string(kFolderBusyText));
  // The folder is kept where it really is: a link may lead into Steam's folders, or be turned
  // later to lead anywhere else.
  auto dialog = [&services]() -> Result<std::optional<fs::path>> {
    ASSIGN_OR_RETURN(std::optional<fs::path> picked, pick_folder(services.folder_dialog));
    // The path is tested both as picked and after its links are resolved, since a fit-looking path
    // may lead to an unfit place.
    if (!picked || !is_usable_build_dir(*picked)) return std::optional<fs::path>();
    ASSIGN_OR_RETURN(fs::path real, release::fsutil::real_path(*picked));
    if (!is_usable_build_dir(real)) return std::optional<fs::path>();
    return std::optional<fs::path>(std::move(real));
  };
  CO_ASSIGN_OR_RETURN(std::optional<fs::path> picked,
                      co_await runtime::blocking_result(std::move(dialog)));
  if (!picked) co_return co_await answer_status(services);
  // The dialog may have been open for long: a job that began meanwhile (the hourly check's)
  // must not have its folder changed under it.
  if (manager.busy()) co_return Error(std::string(kFolderBusyText));

  // Refers to locals of this coroutine, whose frame stays in place while the co_await below waits
  // for the work.
  auto save = [&services, &picked] {
    return services.settings.set_build_dir(folder_for_build(*picked));
  };
  CO_RETURN_IF_ERROR(co_await runtime::blocking_result(std::move(save)));
  // The offer was worked out against the old folder's installed files. It is dropped before the
  // check because a failed check leaves the stored offer as it was.
  manager.set_available(std::nullopt);
  // A failed check is the status's error already.
  (void)co_await check_build(services);
  co_return co_await answer_status(services);
}

}  // namespace

// A lambda coroutine reads its captures from the closure, not from its own frame, so a registered
// handler has to outlive the calls it is running.
void register_commands(commands::Registry& registry, const Services& services) {
  registry.add_async("build_status", [services](commands::Args) -> asio::awaitable<Result<Value>> {
    co_return co_await answer_status(services);
  });

  registry.add_async("build_check", [services](commands::Args) -> asio::awaitable<Result<Value>> {
    // A failed check is this command's answer, unlike in pick_build_dir(), where the folder has
    // been saved all the same.
    CO_RETURN_IF_ERROR(co_await check_build(services));
    co_return co_await answer_status(services);
  });

  registry.add_async("build_run",
                     [services](commands::Args args) -> asio::awaitable<Result<Value>> {
                       CO_ASSIGN_OR_RETURN(Job job, args.get<Job>("job"));
                       // "uninstall" is a valid Job text and gets through the parsing, but this
                       // command has no argument for the removeUser choice that uninstalling
                       // needs.
                       if (job == Job::uninstall)
                         co_return Error("удаление — командой build_uninstall");
                       CO_RETURN_IF_ERROR(co_await run_build_job(services, job));
                       co_return co_await answer_status(services);
                     });

  registry.add_async("build_uninstall",
                     [services](commands::Args args) -> asio::awaitable<Result<Value>> {
                       CO_ASSIGN_OR_RETURN(bool remove_user, args.get<bool>("removeUser"));
                       CO_RETURN_IF_ERROR(co_await run_uninstall_job(services, remove_user));
                       co_return co_await answer_status(services);
                     });

  registry.add_async("pick_build_dir",
                     [services](commands::Args) -> asio::awaitable<Result<Value>> {
                       co_return co_await pick_build_dir(services);
                     });
}

}  // namespace client_build
