/*
 * Sets the XDG variables and HOME and checks the folders answered; the one XdgFolders object, made
 * before any of them is set, has to follow each change.
 */
#include "src/platform/linux/xdg_folders.h"

#include <gtest/gtest.h>

#include "tests/support/scoped_env.h"

namespace {

using test::ScopedEnv;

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
  // With no variable and no HOME there is nothing to build a default from, so the call fails.
  ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_FALSE(folders.roaming_app_data().ok());
}

}  // namespace
