#pragma once

// What the core asks of the launcher's one window and its tray icon. The window frame carries
// every call to its own thread, so callers on any thread may use it; failures of the window
// system are ignored, as a player can do nothing about them.

#include <string>

namespace app {

class Window {
 public:
  virtual ~Window() = default;
  // Unminimises, shows and focuses the window.
  virtual void show() = 0;
  // Marks the window in the taskbar until the player turns to it.
  virtual void request_attention() = 0;
  // The text the tray icon shows on hovering.
  virtual void set_tray_tooltip(std::string text) = 0;
};

// Where there is no window (the headless frame, tests): every call does nothing.
class NoWindow final : public Window {
 public:
  void show() override {}
  void request_attention() override {}
  void set_tray_tooltip(std::string) override {}
};

}  // namespace app
