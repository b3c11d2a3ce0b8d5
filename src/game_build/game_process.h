#pragma once

#include "client/base/result.h"

namespace client_build {

// The game process the launcher started, as the manager keeps it. Dropping it leaves the game
// running.
class GameProcess {
 public:
  virtual ~GameProcess() = default;
  // Whether it has ended, asked without waiting; an error when the question cannot be asked.
  virtual base::Result<bool> exited() = 0;
};

}  // namespace client_build
