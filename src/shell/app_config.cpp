/*
 * Fills the launcher's configuration from its compiled-in constants.
 */
#include "src/shell/app_config.h"

#include "compiled_in.h"

namespace app {

// Strips every trailing slash: "api//" becomes "api" and "/" becomes empty, so "/path" can be
// appended directly.
std::string trim_api_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Config Config::compiled_in() {
  Config config;
  config.version = compiled_in::kVersion;
  config.app_id = compiled_in::kAppId;
  config.api_base = trim_api_base(compiled_in::kApiBase);
  config.build_public_key = compiled_in::kBuildPublicKey;
  config.updater_public_key = compiled_in::kUpdaterPublicKey;
  return config;
}

}  // namespace app
