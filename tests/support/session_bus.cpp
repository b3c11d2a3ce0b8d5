#include "tests/support/session_bus.h"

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

SessionBus::SessionBus(const std::map<std::string, std::string>& env) {
  // The daemon writes its address to this pipe once it accepts clients.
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
  std::vector<std::string> args{"dbus-daemon", "--session", "--nofork", "--print-address=3"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> env_text;
  for (const auto& [k, v] : merged) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const int err = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (err != 0) {
    ADD_FAILURE() << "cannot start dbus-daemon: " << std::strerror(err);
    pid_ = -1;
    ::close(ready[0]);
    return;
  }
  std::string address;
  while (address.empty() || address.back() != '\n') {
    pollfd fd{ready[0], POLLIN, 0};
    if (::poll(&fd, 1, 20000) <= 0) break;
    char c = 0;
    if (::read(ready[0], &c, 1) != 1) break;
    address.push_back(c);
  }
  ::close(ready[0]);
  if (address.empty() || address.back() != '\n') {
    ADD_FAILURE() << "dbus-daemon did not report its address";
    return;
  }
  address.pop_back();
  address_ = address;
}

SessionBus::~SessionBus() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace test
