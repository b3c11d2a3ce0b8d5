#pragma once

#include <array>
#include <string_view>

#include "client/base/json.h"
#include "client/base/result.h"

namespace events {

// The events the back end sends to the page, by name; every sender names one of these. The
// page's bridge lists the same names (web/src/bridge/names.ts), and a test holds the two lists
// together.
inline constexpr std::string_view kBuild = "build";
inline constexpr std::string_view kDeepLink = "deep-link";
inline constexpr std::string_view kUpdate = "update";
inline constexpr std::string_view kUpdateProgress = "update-progress";
inline constexpr std::array kNames = {kBuild, kDeepLink, kUpdate, kUpdateProgress};

// Where the back end's events go: each frame implements it (the window posts them to its main
// thread for the page; the headless frame writes them as lines). Called from any thread.
class Sink {
 public:
  virtual ~Sink() = default;
  // Delivers one event with its payload to every page and listener. Every sender in the
  // launcher ignores the error.
  virtual base::Result<void> emit(std::string_view event, const base::json::Value& payload) = 0;
};

}  // namespace events
