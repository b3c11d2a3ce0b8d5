#pragma once

#include <string_view>

#include "client/base/json.h"
#include "client/base/result.h"

namespace events {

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
