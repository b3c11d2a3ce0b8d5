// brenvo-launcher: the launcher's window, tray and page over the application core.

#include <string>
#include <vector>

#include "src/frame/launcher.h"

int main(int argc, char** argv) {
  frame::Launcher launcher(std::vector<std::string>(argv, argv + argc));
  return launcher.run();
}
