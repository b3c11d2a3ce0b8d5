#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace test {

struct ProcessOptions {
  // Variables set (or replaced) in the child's environment; the rest is inherited.
  std::vector<std::pair<std::string, std::string>> env;
  // Runs in the child between fork and exec, for limits and files the run needs first.
  std::function<void()> before_exec;
};

struct ProcessResult {
  pid_t pid = -1;
  // The exit code, or 128 plus the signal that ended the process.
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end with the arguments after its name and captures both output
// streams; fails the test when it cannot be started.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options = {});

// The text split at line feeds, without the empty piece after a final line feed.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace test
