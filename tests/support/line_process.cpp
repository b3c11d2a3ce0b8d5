/*
 * Runs one child program over a pair of pipes. The constructor starts it, send() writes to its
 * input, and read_line() gathers its output in buffer_ and hands it out one line at a time. wait()
 * and wait_for() store the result in exit_code_ once the child has been reaped, and later calls
 * answer from there. The destructor uses the same field to decide whether a child still has to be
 * killed and reaped.
 */
#include "tests/support/line_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>

#include "tests/support/spawn.h"

namespace test {

LineProcess::LineProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env) {
  int in_pipe[2];
  int out_pipe[2];
  // Close-on-exec leaves the child only the copies that dup2 makes below. If it also held
  // in_pipe[1], it would never see the end of its own input.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return;
  }
  char pattern[] = "/tmp/brenvo-stderr-XXXXXX";
  const int error_fd = ::mkstemp(pattern);
  error_file_ = pattern;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_fd, STDERR_FILENO);

  CStrings envp(environment_with(env));

  std::vector<std::string> argv_text{program.string()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  CStrings argv(std::move(argv_text));

  if (int err = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
      err != 0) {
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(err);
    pid_ = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(error_fd);
  // With the parent's copy of out_pipe[1] closed, read_line can see the end of the output once the
  // child's side is gone.
  input_ = in_pipe[1];
  output_ = out_pipe[0];
  // A child that died must not take the test down with SIGPIPE on our next send.
  ::signal(SIGPIPE, SIG_IGN);
}

LineProcess::~LineProcess() {
  close_input();
  // Once exit_code_ is set the pid has been reaped and may belong to another process, so it must
  // not be signalled.
  if (pid_ > 0 && !exit_code_) {
    ::kill(pid_, SIGKILL);
    wait();
  }
  if (output_ >= 0) ::close(output_);
  std::error_code ec;
  if (!error_file_.empty()) std::filesystem::remove(error_file_, ec);
}

void LineProcess::send(const std::string& line) {
  const std::string text = line + "\n";
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(input_, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "write to the child: " << std::strerror(errno);
      return;
    }
    // A pipe may take only part of the text; the next write goes on from there.
    done += static_cast<std::size_t>(n);
  }
}

std::optional<std::string> LineProcess::read_line(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    // One read can bring several lines or a piece of one. With "a\nb" in the buffer this returns
    // "a" and keeps "b" for a later call.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    // The deadline is fixed at the start, so output that trickles in without a line feed does not
    // prolong the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd fd{output_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char chunk[4096];
    const ssize_t n = ::read(output_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // An unfinished last line stays in buffer_ and is not returned.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

void LineProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

int LineProcess::wait() {
  if (exit_code_) return *exit_code_;
  if (pid_ <= 0) return -1;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return *exit_code_;
}

std::optional<int> LineProcess::wait_for(std::chrono::milliseconds limit) {
  if (exit_code_) return exit_code_;
  if (pid_ <= 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    int status = 0;
    // WNOHANG makes waitpid answer 0 while the child still runs, which falls through to the
    // deadline check.
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return exit_code_;
    }
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// Reads the file afresh on each call, so it can be used while the child is running.
std::string LineProcess::error_output() const {
  std::ifstream in(error_file_);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace test
