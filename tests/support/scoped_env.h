#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

// Environment variables set or removed for one scope: at its end each one is put back as it
// was before its first change here. For a test's own thread, before it starts threads that
// read the environment.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const std::string& name, std::optional<std::string> value) { set(name, value); }
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  // Sets `name` to `value`; none removes it.
  void set(const std::string& name, std::optional<std::string> value);

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // first changes first
};

}  // namespace test
