#pragma once

// Connect links of the launcher's URL scheme "brenvo": "brenvo://connect/<server id>". A link
// reaches the launcher on the command line of its first start or of a later one (which the
// single-instance guard hands over); a valid one brings the window forward and gives the server
// id to the page twice, as the event "deep-link" and through PendingLink, so a link that
// arrived before the page listened is not lost.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/mutex.h"
#include "src/shell/commands.h"
#include "src/shell/events.h"
#include "src/shell/telemetry.h"
#include "src/shell/window.h"

namespace deep_links {

// The server id of the last valid link until the page takes it.
class PendingLink {
 public:
  // Replaces any id still waiting.
  void put(std::string id);
  // The waiting id, leaving the slot empty.
  std::optional<std::string> take();

 private:
  base::Mutex mutex_;
  std::optional<std::string> id_ GUARDED_BY(mutex_);
};

// What handling a link uses of the application.
struct Services {
  telemetry::Telemetry& telemetry;
  app::Window& window;
  PendingLink& pending;
  events::Sink& events;
};

// The server id of a connect link: "brenvo://connect/" followed by 36 characters in the
// 8-4-4-4-12 form of hexadecimal digits, then any number of "/" and nothing else. The id comes
// back in lower case; any other text gives none.
std::optional<std::string> parse_connect_link(std::string_view text);

// The link a start of the program carries: only when its one argument after the program path
// is a URL of the scheme "brenvo", in the text form a URL parser writes for it (scheme in lower
// case, surrounding blanks and controls, tabs and line breaks dropped). Any other argument
// list carries none.
std::optional<std::string> start_link(const std::vector<std::string>& args);

// Applies one link: a valid connect link shows the window, fills PendingLink and emits
// "deep-link" with the id; any other link is only recorded in telemetry ("bad_deep_link").
// After the application's setup.
void handle_deep_link(const Services& services, std::string_view link);

// take_pending_link.
void register_commands(commands::Registry& registry, PendingLink& pending);

}  // namespace deep_links
