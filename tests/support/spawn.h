#pragma once

// Starting helper programs from tests: environments, argument arrays and daemons that say when
// they are ready.

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

// This process's environment with `extra` laid over it, as "KEY=value" texts.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& extra);

// Null-terminated char* views of texts, for posix_spawn and exec.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> texts);
  CStrings(const CStrings&) = delete;
  CStrings& operator=(const CStrings&) = delete;
  char** data() { return pointers_.data(); }

 private:
  std::vector<std::string> texts_;
  std::vector<char*> pointers_;
};

// A daemon that writes one line to its descriptor 3 once it accepts clients (Xvfb -displayfd 3,
// dbus-daemon --print-address=3). Its standard output and error go to /dev/null. The daemon is
// stopped (SIGTERM, then waited for) when this goes.
class Daemon {
 public:
  Daemon(const std::string& program, std::vector<std::string> args,
         const std::map<std::string, std::string>& env = {});
  ~Daemon();
  Daemon(const Daemon&) = delete;
  Daemon& operator=(const Daemon&) = delete;

  // The line it reported, without its line feed; empty when it did not start or report (the
  // test has failed then).
  const std::string& ready_line() const { return line_; }

 private:
  pid_t pid_ = -1;
  std::string line_;
};

}  // namespace test
