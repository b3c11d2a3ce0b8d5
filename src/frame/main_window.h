#pragma once

// The launcher's one window, labelled "main": the page's web view in a window sized for the
// screen it opens on. Closing it hides it while the setting close_to_tray is on; otherwise the
// window goes and the launcher ends with it. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>

#include "src/frame/page_view.h"

namespace app {
class App;
}

namespace frame {

struct WindowSize {
  int width;
  int height;
};

inline constexpr std::string_view kWindowTitle = "BRENVO CS 1.6";
inline constexpr WindowSize kWindowSize{1100, 700};
inline constexpr WindowSize kWindowMinimum{760, 360};
// Kept free around the window when the work area is smaller than the window.
inline constexpr WindowSize kWindowMargin{32, 24};

// The size the window opens with on a work area of `area`: its own size, shrunk to the area
// less the margin, but never below its minimum.
WindowSize opening_size(WindowSize area);

class MainWindow {
 public:
  // `destroyed` runs once the window is gone.
  MainWindow(app::App& app, const assets::Table& assets, PageView::Options page,
             std::function<void()> destroyed);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // False once the window was destroyed; the calls below then do nothing.
  bool alive() const { return window_ != nullptr; }
  GtkWindow* gtk_window() const { return window_; }
  PageView& page() { return *page_; }

  // Unminimises, shows and focuses the window.
  void show();
  void hide();
  void request_attention();
  void destroy();
  // The page's window queries: "visible" and "minimised".
  std::optional<bool> query(std::string_view name) const;

 private:
  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean on_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);

  app::App& app_;
  std::function<void()> destroyed_;
  std::unique_ptr<PageView> page_;
  GtkWindow* window_ = nullptr;
  bool minimised_ = false;
};

}  // namespace frame
