#pragma once

// The launcher's icon in the notification area (a StatusNotifierItem through AppIndicator, whose
// title the hosts show as the tooltip) with its menu: "Открыть BRENVO" and "Выход". Hosts open
// the menu on a click; a middle click opens the window. Main thread only.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "client/base/result.h"

namespace frame {

class Tray {
 public:
  struct Handlers {
    std::function<void()> open;
    std::function<void()> quit;
  };

  // The icon is a file, since hosts load it by name.
  static base::Result<std::unique_ptr<Tray>> create(std::string id,
                                                    const std::filesystem::path& icon_file,
                                                    Handlers handlers);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_tooltip(const std::string& text);
  std::string tooltip() const;
  GtkMenu* menu() const { return menu_; }
  // The menu item with identifier "open" or "quit".
  GtkMenuItem* item(std::string_view identifier) const;

 private:
  Tray() = default;
  static void on_open(GtkMenuItem* item, gpointer self);
  static void on_quit(GtkMenuItem* item, gpointer self);

  Handlers handlers_;
  AppIndicator* indicator_ = nullptr;
  GtkMenu* menu_ = nullptr;
  GtkMenuItem* open_ = nullptr;
  GtkMenuItem* quit_ = nullptr;
};

}  // namespace frame
