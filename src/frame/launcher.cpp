/*
 * Starts the desktop launcher and carries work from other threads to its window and tray. run()
 * claims the single instance first, then registers the link scheme, builds the core, initialises
 * GTK, creates the window, finishes setup, loads the page and enters the main loop. The window and
 * tray belong to the main thread, so the calls open to other threads only post a task, which looks
 * at them when it runs. Tasks posted before the loop starts wait for it.
 */
#include "src/frame/launcher.h"

#include <cstdio>

#include <fmt/format.h>

#include "client/base/log.h"
#include "client/release/src/fsutil.h"
#include "src/frame/gtk/gtk_main_thread.h"
#include "src/frame/resources.h"
#include "src/platform/executable.h"
#include "src/platform/linux/desktop_entry_url_scheme.h"
#include "src/shell/deep_links.h"
#include "src/shell/single_instance.h"

namespace frame {

using base::json::Value;

namespace {

int start_failed(const base::Error& error) {
  std::fprintf(stderr, "не удалось запустить лаунчер: %s\n", error.chain().c_str());
  return 1;
}

base::Error no_icon_error() {
  return base::Error("нет значка");
}

// The application's default window icon, or none when the built-in image does not load.
GdkPixbuf* load_icon() {
  const auto png = window_icon_png();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return nullptr;
  GdkPixbuf* icon = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    icon = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf; this reference keeps it alive past the unref below and is
    // released in ~Launcher().
    if (icon != nullptr) g_object_ref(icon);
  }
  g_object_unref(loader);
  return icon;
}

}  // namespace

Launcher::Launcher(std::vector<std::string> args, Hooks hooks, app::Config config)
    : args_(std::move(args)),
      hooks_(std::move(hooks)),
      config_(std::move(config)),
      folder_dialog_(platform::post_to_gtk_main,
                     [this] { return window_ != nullptr ? window_->gtk_window() : nullptr; }),
      assets_(assets::embedded_files()) {}

Launcher::~Launcher() {
  // Nothing handed over may arrive while the rest goes.
  guard_.reset();
  // The tray's callbacks use window_ without a check, so the tray goes before the window.
  tray_.reset();
  window_.reset();
  if (icon_ != nullptr) g_object_unref(icon_);
}

int Launcher::run() {
  // A later start hands over its arguments before it builds anything, needing no display.
  auto runtime_dir = platform::private_runtime_folder(config_.app_id);
  if (!runtime_dir) return start_failed(runtime_dir.error());
  runtime_dir_ = *runtime_dir;
  guard_ = std::make_unique<platform::UnixSingleInstance>(runtime_dir_);
  std::error_code no_folder;
  // With the error_code form a deleted working directory gives an empty path instead of an
  // exception.
  const auto working_dir = std::filesystem::current_path(no_folder);
  // The callback only posts to the main loop, so a message that comes before app_ exists is
  // handled after it does.
  auto role = guard_->claim(single_instance::encode({args_, working_dir.string()}),
                            [this](std::string text) { on_instance_message(std::move(text)); });
  if (!role) return start_failed(role.error());
  if (*role == platform::SingleInstance::Role::handed_over) return 0;

  register_url_scheme();

  app_.emplace(config_, *this, folders_, url_opener_, folder_dialog_, clock_);
  app_->attach_window(*this);

  // Unlike gtk_init(), this returns when there is no display instead of ending the process, so the
  // reason can be reported.
  if (!gtk_init_check(nullptr, nullptr)) return start_failed(base::Error("нет дисплея"));
  icon_ = load_icon();
  if (icon_ != nullptr) gtk_window_set_default_icon(icon_);
  auto local = folders_.local_app_data();
  if (!local) return start_failed(local.error());
  // The last argument runs when the GTK window is destroyed, which is how closing the window ends
  // gtk_main() below.
  window_ = std::make_unique<MainWindow>(
      *app_, assets_,
      PageView::Options{.data_dir = *local / config_.app_id / "webview",
                        .window_query = {},
                        .navigation_refused = hooks_.navigation_refused,
                        .call_answered = hooks_.call_answered},
      [] { gtk_main_quit(); });

  // The tray built in setup() needs window_, so the window comes first; the page loads only
  // afterwards, so its first calls meet a core that is set up.
  if (auto ready = setup(); !ready) return start_failed(ready.error());
  if (hooks_.ready) hooks_.ready(*this);
  window_->page().load();
  gtk_main();
  // No dialog can answer once the loop has ended; a task waiting for one would hold up the end.
  folder_dialog_.close_all();
  return 0;
}

base::Result<void> Launcher::setup() {
  RETURN_IF_ERROR(app_->setup());
  if (auto link = deep_links::start_link(args_)) {
    deep_links::handle_deep_link(app_->link_services(), *link);
  }
  // Ahead of the background tasks, so a tray failure ends start-up before they are started.
  RETURN_IF_ERROR(build_tray());
  app_->start_background_tasks();
  return base::ok();
}

base::Result<void> Launcher::build_tray() {
  // A missing icon is tolerated in run() but ends start-up here.
  if (icon_ == nullptr) return no_icon_error();
  // Tray hosts load the icon by file name.
  const auto icon_file = runtime_dir_ / "icon.png";
  const auto png = window_icon_png();
  RETURN_IF_ERROR(release::fsutil::write_atomic(
      icon_file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  ASSIGN_OR_RETURN(tray_,
                   Tray::create(config_.app_id, icon_file,
                                {.open = [this] { window_->show(); }, .quit = [this] { quit(); }}));
  return base::ok();
}

void Launcher::register_url_scheme() {
  // A lambda called at once, so that the macros' early returns lead to the single log line below
  // instead of leaving the function.
  auto registered = [&]() -> base::Result<void> {
    ASSIGN_OR_RETURN(auto program, platform::launcher_exe_path());
    ASSIGN_OR_RETURN(auto data, folders_.local_app_data());
    ASSIGN_OR_RETURN(auto config, folders_.roaming_app_data());
    platform::DesktopEntryUrlScheme scheme({.id = config_.app_id,
                                            .name = std::string(kWindowTitle),
                                            .comment = "Лаунчер BRENVO для Counter-Strike 1.6"},
                                           data / "applications", config);
    return scheme.register_handler("brenvo", program);
  }();
  // Links of the scheme then do not reach the launcher, but it runs.
  if (!registered)
    base::log("deep links", "brenvo: links are not registered: {}", registered.error().chain());
}

void Launcher::on_instance_message(std::string text) {
  auto message = single_instance::decode(text);
  if (!message) {
    base::log("single instance", "a later start's message is unreadable: {}",
              message.error().chain());
    return;
  }
  platform::post_to_gtk_main([this, message = std::move(*message)] {
    single_instance::on_second_instance(app_->link_services(), message);
  });
}

void Launcher::quit() {
  // Ending the window ends the event loop; without one the loop ends at once.
  if (window_ && window_->alive()) {
    // destroy() raises no delete-event, so the close-to-tray setting cannot turn quitting into
    // hiding.
    window_->destroy();
  } else {
    gtk_main_quit();
  }
}

void Launcher::show() {
  platform::post_to_gtk_main([this] {
    if (window_) window_->show();
  });
}

void Launcher::request_attention() {
  platform::post_to_gtk_main([this] {
    if (window_) window_->request_attention();
  });
}

void Launcher::set_tray_tooltip(std::string text) {
  platform::post_to_gtk_main([this, text = std::move(text)] {
    if (tray_) tray_->set_tooltip(text);
  });
}

// The name and payload are copied into the task, since the caller's may be gone when it runs.
// Success means queued: an event that finds the window closed is dropped.
base::Result<void> Launcher::emit(std::string_view event, const Value& payload) {
  platform::post_to_gtk_main(
      [this, event = std::string(event),
       json = payload.dump(-1, ' ', false, Value::error_handler_t::replace)] {
        // The MainWindow object outlives its GTK window, hence the alive() check as well.
        if (window_ && window_->alive()) window_->page().deliver(event, json);
      });
  return base::ok();
}

}  // namespace frame
