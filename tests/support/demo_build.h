#pragma once

// The small signed build the demo run installs from the stand-in service.

#include <filesystem>
#include <string>

#include "client/base/result.h"

namespace test {

// Publishes a small build as the stable channel in the build file server's tree `folder`
// (served with StandinService::serve_build): a few game files, a player's file, a sky and a
// weapon model, a few megabytes in all. The manifest is signed with the minisign secret key in
// `secret_key_file`, made without a password (`minisign -G -W`), so the launcher built with
// its public half installs it. Answers the manifest's text.
base::Result<std::string> make_demo_build(const std::filesystem::path& folder,
                                          const std::filesystem::path& secret_key_file);

}  // namespace test
