#include "src/platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include <sys/wait.h>

namespace platform {

namespace {

bool holds_nul(std::string_view text) {
  return text.find('\0') != text.npos;
}

// The launcher's environment with the start's changes applied.
base::Result<std::vector<std::string>> environment_for(const ProcessStart& start) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view line(*entry);
    const std::string name(line.substr(0, line.find('=')));
    if (!start.environment.contains(name)) out.emplace_back(line);
  }
  for (const auto& [name, value] : start.environment) {
    if (name.empty() || name.find('=') != name.npos || holds_nul(name)) {
      return base::system_error(EINVAL);
    }
    if (!value) continue;
    if (holds_nul(*value)) return base::system_error(EINVAL);
    out.push_back(name + "=" + *value);
  }
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Owns the spawn's attribute and file action records.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

ChildProcess::~ChildProcess() {
  // One that has ended is collected now. One that still runs stays a child of the launcher:
  // nothing here may wait for it.
  if (!collected_) (void)exited();
}

base::Result<bool> ChildProcess::exited() {
  if (collected_) return true;
  int status = 0;
  pid_t answer = 0;
  do {
    answer = ::waitpid(pid_, &status, WNOHANG);
  } while (answer < 0 && errno == EINTR);
  if (answer == 0) return false;
  // Either way the id is no longer ours to ask about: it may belong to another process later.
  collected_ = true;
  if (answer < 0) return base::last_system_error();
  return true;
}

base::Result<std::unique_ptr<ChildProcess>> start_process(const ProcessStart& start) {
  std::error_code ec;
  // The child changes into its working folder before it runs the program.
  const std::filesystem::path program = std::filesystem::absolute(start.program, ec);
  if (ec) return base::system_error(ec.value());

  std::vector<std::string> args{program.string()};
  for (const std::string& arg : start.args) {
    if (holds_nul(arg)) return base::system_error(EINVAL);
    args.push_back(arg);
  }
  ASSIGN_OR_RETURN(std::vector<std::string> env, environment_for(start));
  if (holds_nul(start.working_folder.native())) return base::system_error(EINVAL);

  SpawnSetup setup;
  // Neither the mask of the thread that starts it nor the signals the launcher ignores are the
  // game's.
  sigset_t none;
  sigemptyset(&none);
  sigset_t all_catchable;
  sigemptyset(&all_catchable);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&all_catchable, signal);
  }
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all_catchable);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The game has no business with the launcher's input (the headless frame's calls) or output
  // (its answers); its diagnostics may join the launcher's own.
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&setup.actions, start.working_folder.c_str());
  // Sockets, pipes and files the launcher holds, whether or not they were opened close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  std::vector<char*> argv = pointers_to(args);
  std::vector<char*> envp = pointers_to(env);
  pid_t pid = -1;
  if (int failed = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                 argv.data(), envp.data());
      failed != 0) {
    return base::system_error(failed);
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid));
}

}  // namespace platform
