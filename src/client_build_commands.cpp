// The build commands the page reads and drives the build with. Each answers the status as it is
// once its work has ended.

#include "src/app.h"
#include "src/client_build.h"

namespace client_build {

using base::Error;
using base::Result;
using base::json::Value;

namespace {

asio::awaitable<Result<Value>> answer_status(app::App& app) {
  CO_ASSIGN_OR_RETURN(BuildStatus now, co_await current_build_status(app));
  co_return to_json(now);
}

}  // namespace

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
}

}  // namespace client_build
