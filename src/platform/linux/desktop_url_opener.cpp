#include "src/platform/linux/desktop_url_opener.h"

#include <gio/gio.h>

namespace platform {

base::Result<void> DesktopUrlOpener::open(const std::string& url) {
  GError* error = nullptr;
  // Spawns the handler and returns; the browser is never waited for.
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return base::ok();
  base::Error failure(error != nullptr ? error->message : "no handler for the address");
  g_clear_error(&error);
  return failure;
}

}  // namespace platform
