#pragma once

// The launcher's HTTP client configurations, one row per use. The service's own clients carry
// the launcher's user agent; the service check's does not.

#include <string_view>

#include "src/net/http.h"

namespace http {

enum class Use { listing, models, avatars, sign_in, telemetry, service_check };

// "brenvo-launcher/{version}"
std::string user_agent(std::string_view launcher_version);

Options options_for(Use use, std::string_view launcher_version);

}  // namespace http
