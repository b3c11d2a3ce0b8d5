#include "src/platform/installer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <sys/wait.h>

#include "client/release/src/fsutil.h"

extern char** environ;

namespace platform {

namespace {

using release::fsutil::UniqueFd;

// Between fork and exec only async-signal-safe calls: everything is prepared before.
[[noreturn]] void report_and_exit(int report_fd, int err) {
  [[maybe_unused]] ssize_t n = ::write(report_fd, &err, sizeof err);
  ::_exit(127);
}

}  // namespace

base::Result<void> start_detached(int program_fd, const std::string& argv0,
                                  const std::vector<std::string>& args) {
  std::vector<std::string> owned;
  owned.reserve(args.size() + 1);
  owned.push_back(argv0);
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  UniqueFd null_device(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!null_device.is_open()) return base::last_system_error();
  // The grandchild writes its errno here when exec fails; a successful exec closes the pipe.
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return base::last_system_error();
  UniqueFd report_read(ends[0]);
  UniqueFd report_write(ends[1]);

  const pid_t child = ::fork();
  if (child < 0) return base::last_system_error();
  if (child == 0) {
    int report = report_write.get();
    // The intermediate child: a new session, then a grandchild that init adopts when we go.
    if (::setsid() < 0) report_and_exit(report, errno);
    const pid_t grandchild = ::fork();
    if (grandchild < 0) report_and_exit(report, errno);
    if (grandchild > 0) ::_exit(0);
    // A launcher started without standard streams may hold these at 0 to 2, where the streams
    // of the installer go.
    if (report < 3) report = ::fcntl(report, F_DUPFD_CLOEXEC, 3);
    // A script's interpreter opens the program through /dev/fd, so the descriptor stays open
    // across exec (a duplicate made with F_DUPFD is not closed on exec either).
    int program = program_fd;
    if (program < 3) {
      program = ::fcntl(program_fd, F_DUPFD, 3);
    } else if (::fcntl(program, F_SETFD, 0) != 0) {
      program = -1;
    }
    if (report < 0 || program < 0) report_and_exit(report, errno);
    for (int stream = 0; stream < 3; ++stream) {
      if (::dup2(null_device.get(), stream) < 0) report_and_exit(report, errno);
    }
    ::fexecve(program, argv.data(), environ);
    report_and_exit(report, errno);
  }

  report_write.reset();
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return base::last_system_error();
  }
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return base::last_system_error();
  if (got == sizeof exec_error) return base::system_error(exec_error);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return base::Error("the installer's starter process failed");
  }
  return base::ok();
}

}  // namespace platform
