#include "src/platform/linux/xdg_folders.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets an environment variable (or removes it) for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(XdgFolders, TakeTheVariablesOrTheirDefaultsUnderHome) {
  platform::XdgFolders folders;
  ScopedEnv home("HOME", "/home/player");
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/cfg");
    ScopedEnv data("XDG_DATA_HOME", "/data");
    EXPECT_EQ(*folders.roaming_app_data(), "/cfg");
    EXPECT_EQ(*folders.local_app_data(), "/data");
  }
  {
    // Unset, empty or relative: the default.
    ScopedEnv config("XDG_CONFIG_HOME", "");
    ScopedEnv data("XDG_DATA_HOME", "relative/path");
    EXPECT_EQ(*folders.roaming_app_data(), "/home/player/.config");
    EXPECT_EQ(*folders.local_app_data(), "/home/player/.local/share");
  }
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_FALSE(folders.roaming_app_data().ok());
}

}  // namespace
