#pragma once

// Registers the launcher as the handler of its URL scheme, so that the system starts it with a
// link of that scheme as its only argument.

#include <filesystem>
#include <string>
#include <string_view>

#include "client/base/result.h"

namespace platform {

class UrlScheme {
 public:
  virtual ~UrlScheme() = default;
  virtual base::Result<void> register_handler(std::string_view scheme,
                                              const std::filesystem::path& program) = 0;
};

}  // namespace platform
