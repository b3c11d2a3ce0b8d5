#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace test {

// A child program spoken to in lines: its standard input and output are pipes, its standard
// error goes to a file. For tests that drive a frame (brenvo-headless) end to end.
class LineProcess {
 public:
  // Starts `program` with `args`, its environment being ours with `env` laid over it.
  LineProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});
  ~LineProcess();
  LineProcess(const LineProcess&) = delete;
  LineProcess& operator=(const LineProcess&) = delete;

  void send(const std::string& line);
  // The next line of its output without the line break; none at the end of its output or when
  // nothing came within `limit` (a generous bound: a test fails then rather than hangs).
  std::optional<std::string> read_line(std::chrono::seconds limit = std::chrono::seconds(20));
  // Ends its input, as at the end of a script.
  void close_input();
  // Waits for it to end and answers its exit code (-1 when it was killed by a signal).
  int wait();
  // The same, waiting at most `limit`: none when it still runs then.
  std::optional<int> wait_for(std::chrono::milliseconds limit);
  // What it wrote to standard error so far.
  std::string error_output() const;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::filesystem::path error_file_;
  std::string buffer_;
  std::optional<int> exit_code_;
};

}  // namespace test
