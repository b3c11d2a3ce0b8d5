#pragma once

// brenvo-launcher's start-up and its window frame: the single-instance guard, the link scheme,
// the application core, the window with the page, and the tray, then the event loop.
//
//   frame::Launcher launcher(args);
//   return launcher.run();   // returns when the event loop ends (or at once for a later start)

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "src/app/app.h"
#include "src/frame/assets.h"
#include "src/frame/gtk/folder_dialog_gtk.h"
#include "src/frame/main_window.h"
#include "src/frame/tray.h"
#include "src/platform/linux/desktop_url_opener.h"
#include "src/platform/linux/unix_single_instance.h"
#include "src/platform/linux/xdg_folders.h"
#include "src/runtime/clock.h"
#include "src/shell/app_config.h"
#include "src/shell/events.h"
#include "src/shell/window.h"

namespace frame {

class Launcher;

// Observers for the test build of the launcher (tests/frame/probe); brenvo-launcher leaves them
// empty. They only watch: the page's bridge is the same in both.
struct Hooks {
  // Once setup has succeeded, on the main thread, before the page starts loading.
  std::function<void(Launcher&)> ready;
  // Each navigation or new window the page's view refuses.
  std::function<void(std::string_view uri)> navigation_refused;
  // Each answer to a command call of the page, as it goes back.
  std::function<void(std::string_view command, const commands::Answer& answer)> call_answered;
};

class Launcher final : public app::Window, public events::Sink {
 public:
  // `args`: the process's arguments, the program path first.
  explicit Launcher(std::vector<std::string> args, Hooks hooks = {},
                    app::Config config = app::Config::compiled_in());
  ~Launcher() override;
  Launcher(const Launcher&) = delete;
  Launcher& operator=(const Launcher&) = delete;

  // The process's exit code: 0 once the event loop ended or a later start handed over its
  // arguments, 1 when start-up failed (the reason is on standard error).
  int run();

  // While run() runs.
  app::App& application() { return *app_; }
  MainWindow& main_window() { return *window_; }
  Tray& tray() { return *tray_; }

  // app::Window and events::Sink: from any thread, carried to the main thread.
  void show() override;
  void request_attention() override;
  void set_tray_tooltip(std::string text) override;
  base::Result<void> emit(std::string_view event, const base::json::Value& payload) override;

 private:
  base::Result<void> setup();
  base::Result<void> build_tray();
  void register_url_scheme();
  void on_instance_message(std::string text);
  void quit();

  std::vector<std::string> args_;
  Hooks hooks_;
  app::Config config_;
  platform::XdgFolders folders_;
  platform::DesktopUrlOpener url_opener_;
  platform::GtkFolderDialog folder_dialog_;
  runtime::SystemClock clock_;
  assets::Table assets_;
  std::filesystem::path runtime_dir_;
  std::unique_ptr<platform::UnixSingleInstance> guard_;
  std::optional<app::App> app_;
  GdkPixbuf* icon_ = nullptr;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<Tray> tray_;
};

}  // namespace frame
