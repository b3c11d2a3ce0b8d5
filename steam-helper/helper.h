#pragma once

#include <ostream>
#include <span>
#include <string>

// brenvo-steam-helper: adds one server to the Steam client's favourites for Counter-Strike 1.6
// and checks that it is there. Progress goes to `out`; a failure is one "ОШИБКА: " line on
// `err` (a rejected command line: the error and the usage line instead).
namespace steam_helper {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitBadCommandLine = 2;

// The whole program on the arguments after its name; returns the exit code. It works in a
// private folder of its own under the temporary folder, which is its current folder while
// Steam's library is loaded.
int run_helper(std::span<const std::string> args, std::ostream& out, std::ostream& err);

}  // namespace steam_helper
