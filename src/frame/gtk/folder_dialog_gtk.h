#pragma once

// GTK's native file chooser as the folder dialog. Only a frame that runs GTK's main loop
// includes this; the core sees the FolderDialog interface alone.

#include <functional>
#include <memory>

#include <gtk/gtk.h>

#include "src/platform/folder_dialog.h"

namespace platform {

class GtkFolderDialog final : public FolderDialog {
 public:
  // Queues a job for GTK's main loop (the frame's one way to the main thread, g_idle_add or the
  // like; not g_main_context_invoke, which runs it at once on the calling thread while no one
  // holds the main context). A job it drops without running answers its dialog as closed
  // without a choice.
  using MainThread = std::function<void(std::function<void()> job)>;
  // The window a dialog belongs to, asked on the main thread; null for none.
  using Parent = std::function<GtkWindow*()>;

  explicit GtkFolderDialog(MainThread main_thread, Parent parent = {});
  ~GtkFolderDialog() override;
  GtkFolderDialog(const GtkFolderDialog&) = delete;
  GtkFolderDialog& operator=(const GtkFolderDialog&) = delete;

  base::Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title) override;

  // Answers every dialog still open as closed without a choice, and every later one at once.
  // For the frame's shutdown: once its loop has ended no dialog can answer, and the task that
  // waits for one would keep the application from stopping. Any thread.
  void close_all();

  // What the dialogs and the threads that wait for them share; defined with the implementation.
  struct Shared;

 private:
  MainThread main_thread_;
  Parent parent_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace platform
