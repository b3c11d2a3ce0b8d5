#pragma once

// The running launcher's side of a later start of the program. The later start does not open a
// second launcher: it hands its argument list and working folder to the running one through
// the single-instance guard (src/platform/single_instance.h) and ends.

#include <string>
#include <string_view>
#include <vector>

#include "client/base/result.h"
#include "src/shell/deep_links.h"

namespace single_instance {

// What a later start hands over.
struct Message {
  std::vector<std::string> args;  // the program path first
  std::string working_dir;
};

// The message as the guard carries it (JSON). Bytes that are not UTF-8 become U+FFFD; the links
// the launcher accepts are ASCII, so nothing it uses is lost.
std::string encode(const Message& message);
base::Result<Message> decode(std::string_view text);

// True when an argument after the program path is exactly "--play".
bool has_play_flag(const std::vector<std::string>& args);

// A later start: its link, when it carries one, is handled as a new link, and the window comes
// forward. The working folder is not used.
void on_second_instance(const deep_links::Services& services, const Message& message);

}  // namespace single_instance
