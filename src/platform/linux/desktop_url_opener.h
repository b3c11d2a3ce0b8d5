#pragma once

#include <string>

#include "client/base/result.h"
#include "src/platform/url_opener.h"

namespace platform {

// GIO's default handler for the address's scheme.
class DesktopUrlOpener final : public UrlOpener {
 public:
  base::Result<void> open(const std::string& url) override;
};

}  // namespace platform
