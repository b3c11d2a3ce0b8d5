#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/base/result.h"

namespace platform {

// How to start a program that runs on beside the launcher.
struct ProcessStart {
  // Started as it is, without a search of PATH.
  std::filesystem::path program;
  // After the program's own name, passed unchanged and in order.
  std::vector<std::string> args;
  std::filesystem::path working_folder;
  // Changes to the launcher's own environment: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> environment;
};

// A process the launcher started. Dropping the handle leaves the process running.
class ChildProcess {
 public:
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  std::uint32_t id() const { return static_cast<std::uint32_t>(pid_); }

  // Whether it has ended, asked without waiting; an ended process is collected by the first
  // answer that says so. Fails when it can no longer be asked (someone else collected it).
  // One caller at a time.
  base::Result<bool> exited();

 private:
  friend base::Result<std::unique_ptr<ChildProcess>> start_process(const ProcessStart& start);
  explicit ChildProcess(int pid) : pid_(pid) {}

  int pid_;
  bool collected_ = false;
};

// Starts the program with no descriptors of the launcher's but the standard error stream
// (standard input and output are the null device), with default signal handling and nothing
// blocked. Fails with the system's error when the process cannot be created or the program
// cannot be run.
base::Result<std::unique_ptr<ChildProcess>> start_process(const ProcessStart& start);

}  // namespace platform
