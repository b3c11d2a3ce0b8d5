/*
 * Owns the GTK window around the page and ties its signals to the launcher: closing to the tray,
 * tracking minimising, looking for updates on focus. Methods and handlers meet in window_, which
 * on_destroy() clears once GTK destroys the window; after that, showing, hiding and the like do
 * nothing. The code calls GTK directly, so it belongs on the main thread.
 */
#include "src/frame/main_window.h"

#include <algorithm>
#include <string>

#include "src/app/app.h"
#include "src/self_update/update_check.h"

namespace frame {

// The preferred size is cut to the area less the margin, but never below the minimum. With a
// preferred width of 1000, margin 50 and minimum 800 (figures for illustration), an area 900 wide
// gives 850 and one 700 wide gives 800, wider than the area.
WindowSize opening_size(WindowSize area) {
  return {
      std::max(kWindowMinimum.width, std::min(kWindowSize.width, area.width - kWindowMargin.width)),
      std::max(kWindowMinimum.height,
               std::min(kWindowSize.height, area.height - kWindowMargin.height))};
}

namespace {

// The work area (the screen less panels) of the monitor the window opens on.
WindowSize work_area() {
  GdkDisplay* display = gdk_display_get_default();
  // A display need not name a primary monitor; the first one then stands in.
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return kWindowSize;
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  return {area.width, area.height};
}

}  // namespace

MainWindow::MainWindow(app::App& app, const assets::Table& assets, PageView::Options page,
                       std::function<void()> destroyed)
    : app_(app), destroyed_(std::move(destroyed)) {
  // Replaces whatever query the caller passed, and must be set before the options move into the
  // PageView.
  page.window_query = [this](std::string_view name) { return query(name); };
  page_ = std::make_unique<PageView>(app.commands(), assets, std::move(page));

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  const WindowSize size = opening_size(work_area());
  gtk_window_set_default_size(window_, size.width, size.height);
  GdkGeometry minimum{};
  minimum.min_width = kWindowMinimum.width;
  minimum.min_height = kWindowMinimum.height;
  gtk_window_set_geometry_hints(window_, nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  gtk_container_add(GTK_CONTAINER(window_), page_->widget());

  g_signal_connect(window_, "delete-event", G_CALLBACK(&MainWindow::on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&MainWindow::on_state), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(&MainWindow::on_focus_in), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&MainWindow::on_destroy), this);
  gtk_widget_show_all(GTK_WIDGET(window_));
}

MainWindow::~MainWindow() {
  if (window_ != nullptr) {
    // Disconnected first, so that on_destroy() neither touches this object nor calls destroyed_
    // while it is being torn down.
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

void MainWindow::show() {
  if (window_ == nullptr) return;
  gtk_window_deiconify(window_);
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void MainWindow::hide() {
  if (window_ != nullptr) gtk_widget_hide(GTK_WIDGET(window_));
}

void MainWindow::request_attention() {
  // An active window gets no mark, since clearing it waits for the next focus-in event.
  if (window_ != nullptr && !gtk_window_is_active(window_)) {
    gtk_window_set_urgency_hint(window_, TRUE);
  }
}

void MainWindow::destroy() {
  if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
}

std::optional<bool> MainWindow::query(std::string_view name) const {
  // A minimised window can still count as visible here: GTK's flag tells only whether the widget
  // is shown.
  if (name == "visible") return window_ != nullptr && gtk_widget_get_visible(GTK_WIDGET(window_));
  if (name == "minimised") return minimised_;
  return std::nullopt;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Read at each close, so a changed setting counts from the next one. FALSE lets GTK destroy the
  // window; TRUE stops that.
  if (!self->app_.settings().get().close_to_tray) return FALSE;
  self->hide();
  return TRUE;
}

gboolean MainWindow::on_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<MainWindow*>(data)->minimised_ =
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // The player has turned to the window: the taskbar mark has done its work.
  gtk_window_set_urgency_hint(self->window_, FALSE);
  // A quick look for a launcher update; it runs on the runtime and is never waited for.
  update::on_window_focus(self->app_.update_services());
  return FALSE;
}

void MainWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  // Cleared before the callback, so code run from it finds no window to act on.
  self->window_ = nullptr;
  if (self->destroyed_) self->destroyed_();
}

}  // namespace frame
