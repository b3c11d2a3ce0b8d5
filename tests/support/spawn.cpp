/*
 * Builds the environment and argument arrays that posix_spawn needs, and runs daemons with them. A
 * Daemon's constructor blocks until the child has written a full line to descriptor 3 or has
 * failed to, so a non-empty ready_line() means that clients may connect. Its destructor stops and
 * reaps the child.
 */
#include "tests/support/spawn.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>
#include <sys/wait.h>

extern char** environ;

namespace test {

std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Split at the first '=' only, since a value may contain more: "A=b=c" is A with the value
    // "b=c".
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) merged[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
  return out;
}

// The pointers are taken after the texts have reached their final place: a short string keeps its
// characters inside the object, so moving it later would leave them dangling.
CStrings::CStrings(std::vector<std::string> texts) : texts_(std::move(texts)) {
  for (auto& t : texts_) pointers_.push_back(t.data());
  pointers_.push_back(nullptr);
}

Daemon::Daemon(const std::string& program, std::vector<std::string> args,
               const std::map<std::string, std::string>& env) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy at descriptor 3 stays open across the exec, while the original closes by itself.
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), program);
  CStrings argv(std::move(args));
  CStrings envp(environment_with(env));
  const int err =
      ::posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (err != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(err);
    pid_ = -1;
    ::close(ready[0]);
    return;
  }
  std::string line;
  // Reads one byte at a time until the line feed. The 20 seconds apply to each byte, not to the
  // whole line.
  while (line.empty() || line.back() != '\n') {
    pollfd fd{ready[0], POLLIN, 0};
    if (::poll(&fd, 1, 20000) <= 0) break;
    char c = 0;
    // A daemon that exits early ends the pipe, because our own write end is closed, so this fails
    // at once instead of waiting.
    if (::read(ready[0], &c, 1) != 1) break;
    line.push_back(c);
  }
  ::close(ready[0]);
  if (line.empty() || line.back() != '\n') {
    ADD_FAILURE() << program << " did not say it was ready";
    // pid_ stays set, so the destructor still stops a daemon that started but stayed silent.
    return;
  }
  line.pop_back();
  line_ = line;
}

Daemon::~Daemon() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace test
