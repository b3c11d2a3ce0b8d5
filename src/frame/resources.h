#pragma once

// What the window frame carries besides the page (written into the program at build time by
// tools/embed_assets).

#include <cstdint>
#include <span>
#include <string_view>

namespace frame {

// src/frame/bridge.js: the bridge the page's top frame runs before its own scripts.
std::string_view bridge_script();
// app-config/icons/icon.png: the window's default icon, also the tray icon.
std::span<const std::uint8_t> window_icon_png();

}  // namespace frame
