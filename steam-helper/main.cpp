/*
 * Starts the helper: passes the arguments after the program name and the standard streams to
 * run_helper and exits with its code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "steam-helper/helper.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return steam_helper::run_helper(args, std::cout, std::cerr);
}
