#pragma once

// Keeps one running launcher per user. The first start becomes the running instance and from
// then on receives what later starts hand over; a later start hands over its message and ends.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "client/base/result.h"

namespace platform {

// The longest message a later start hands over.
inline constexpr std::size_t kMaxInstanceMessage = 64 * 1024;

class SingleInstance {
 public:
  enum class Role { running, handed_over };
  // Receives one message of a later start, on a thread of the guard.
  using Receiver = std::function<void(std::string message)>;

  virtual ~SingleInstance() = default;
  // Either makes this process the running instance, whose `receiver` gets every later
  // start's message, or hands `message` to the instance that runs already.
  virtual base::Result<Role> claim(std::string_view message, Receiver receiver) = 0;
};

}  // namespace platform
