#include "tests/support/virtual_display.h"

namespace test {

VirtualDisplay::VirtualDisplay(int width, int height)
    : daemon_("Xvfb", {"-displayfd", "3", "-screen", "0",
                       std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten",
                       "tcp", "-noreset"}) {
  // Xvfb reports the display number it chose.
  if (!daemon_.ready_line().empty()) name_ = ":" + daemon_.ready_line();
}

}  // namespace test
