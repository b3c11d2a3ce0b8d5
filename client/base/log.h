#pragma once

// Developer diagnostics on standard error: one line "{area}: {text}", in English, written whole
// so that lines of several threads never mix. Texts the player may see (command failures, the
// lines the specification's features write) keep their own wording and are not made here.
//
//   base::log("runtime", "a task ended with an exception: {}", e.what());

#include <cstdio>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace base {

template <class... Args>
void log(std::string_view area, fmt::format_string<Args...> text, Args&&... args) {
  const std::string line =
      fmt::format("{}: {}\n", area, fmt::format(text, std::forward<Args>(args)...));
  std::fputs(line.c_str(), stderr);
}

}  // namespace base
