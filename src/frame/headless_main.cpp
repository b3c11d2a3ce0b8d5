// brenvo-headless: the launcher's back end with JSON lines in place of the window.

#include <cstdio>
#include <iostream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "client/base/log.h"
#include "src/app/app.h"
#include "src/frame/headless_frame.h"
#include "src/platform/linux/desktop_url_opener.h"
#include "src/platform/linux/xdg_folders.h"
#include "src/runtime/clock.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  auto options = frame::parse_options(args);
  if (!options) {
    fmt::print(stderr,
               "brenvo-headless: {}\nusage: brenvo-headless [--api-base URL] [--build-key FILE] "
               "[--updater-key FILE] [--pick-folder FOLDER]\n",
               options.error().chain());
    return 2;
  }
  auto config = frame::apply_options(app::Config::compiled_in(), *options);
  if (!config) {
    base::log("brenvo-headless", "{}", config.error().chain());
    return 2;
  }

  frame::LineWriter out(std::cout);
  platform::XdgFolders folders;
  platform::DesktopUrlOpener urls;
  frame::HeadlessFolderDialog dialog(options->pick_folder);
  runtime::SystemClock clock;
  app::App application(std::move(*config), out, folders, urls, dialog, clock);
  // Once a launcher update's installer runs, the frame ends at once with exit code 0; every
  // line written so far is already flushed.
  application.self_updater().set_exit_hook(updater::end_process);
  if (auto setup = application.setup(); !setup) {
    base::log("brenvo-headless", "{}", setup.error().chain());
    return 1;
  }
  application.start_background_tasks();
  frame::serve(application.commands(), std::cin, out);
  return 0;
}
