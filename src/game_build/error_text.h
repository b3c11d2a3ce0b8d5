#pragma once

#include <string>

#include "client/base/error.h"

namespace client_build {

// The one text a failure shows the page: the release library's own text alone for its install
// errors (beneath any context added above them), the whole chain otherwise.
std::string error_text(const base::Error& error);
// The same as a failure with nothing beneath it, as the build's operations answer.
base::Error page_error(const base::Error& error);

}  // namespace client_build
