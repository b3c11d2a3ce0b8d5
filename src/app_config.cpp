/*
 * Builds the configuration from build-time constants; the API base loses trailing slashes, so
 * "/launcher/telemetry" can follow it directly.
 */
#include "src/app_config.h"

namespace app {

std::string trim_api_base(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Config Config::compiled_in() {
  Config config;
  config.version = BRENVO_VERSION;
  config.app_id = BRENVO_APP_ID;
  config.api_base = trim_api_base(BRENVO_API_BASE);
  return config;
}

}  // namespace app
