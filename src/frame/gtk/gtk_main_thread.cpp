#include "src/frame/gtk/gtk_main_thread.h"

#include <glib.h>

namespace platform {

void post_to_gtk_main(std::function<void()> task) {
  // Always queued, never run at once: a caller on a worker thread must not run GTK there even
  // when the main loop happens to be idle, and queued tasks keep their order.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(task)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace platform
