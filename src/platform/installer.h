#pragma once

#include <string>
#include <vector>

#include "client/base/result.h"

namespace platform {

// Starts the program held by `program_fd` (an open, read-only descriptor of an executable file)
// with `args` after `argv0`, detached from the launcher: in a session of its own, with its
// standard streams on /dev/null, and not our child, so it keeps running when the launcher ends.
// The kernel runs the file the descriptor holds, whatever its path names by then. Answers once
// the program has started; fails with the system's text when it could not be.
base::Result<void> start_detached(int program_fd, const std::string& argv0,
                                  const std::vector<std::string>& args);

}  // namespace platform
