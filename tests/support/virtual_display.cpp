#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include <gtest/gtest.h>
#include <sys/wait.h>

extern char** environ;

namespace test {

VirtualDisplay::VirtualDisplay(int width, int height) {
  // Xvfb writes the display number it chose to this pipe once it accepts clients.
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::vector<std::string> args{"Xvfb", "-displayfd", "3",   "-screen", "0",
                                screen, "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int err = ::posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (err != 0) {
    ADD_FAILURE() << "cannot start Xvfb: " << std::strerror(err);
    pid_ = -1;
    ::close(ready[0]);
    return;
  }
  std::string number;
  while (number.empty() || number.back() != '\n') {
    pollfd fd{ready[0], POLLIN, 0};
    if (::poll(&fd, 1, 20000) <= 0) break;
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) break;
    number.push_back(c);
  }
  ::close(ready[0]);
  if (number.empty() || number.back() != '\n') {
    ADD_FAILURE() << "Xvfb did not report its display";
    return;
  }
  number.pop_back();
  name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace test
