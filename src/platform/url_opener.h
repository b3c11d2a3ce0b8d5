#pragma once

#include <string>

#include "client/base/result.h"

namespace platform {

// Hands a web address to the desktop's default handler for it (normally the browser). Answers
// once the handler has been started or asked to open it, without waiting for the page; fails
// with the desktop's own text when no handler took it.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual base::Result<void> open(const std::string& url) = 0;
};

}  // namespace platform
