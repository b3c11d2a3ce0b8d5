#pragma once

#include <string>

namespace app {

// What the launcher has compiled in, as the application sees it. The headless frame may put
// test values in place of the service address and the keys; the launcher itself never does.
struct Config {
  std::string version;             // "0.2.16"
  std::string app_id;              // names the per-user data folder
  std::string api_base;            // the service's API base, trailing "/" removed
  std::string build_public_key;    // verifies the build's channel manifests
  std::string updater_public_key;  // verifies launcher releases; empty switches updates off

  static Config compiled_in();
};

// The API base as every client keeps it: the text without trailing "/".
std::string trim_api_base(std::string base);

}  // namespace app
