#pragma once

#include <functional>

namespace platform {

// Runs `task` on the main thread, where the window, the tray and the page live, in the order
// tasks were posted. Callable from any thread; the one way work reaches the window system.
void post_to_gtk_main(std::function<void()> task);

}  // namespace platform
