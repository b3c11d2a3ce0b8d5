#pragma once

// Keeps one running launcher per user. The first start becomes the running instance and from
// then on receives what later starts hand over; a later start hands over its message and ends.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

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

// A Unix stream socket in a folder of this user. Only a peer of the same user is heard (its
// credentials are checked on every connection, whatever the folder's rights), and only a
// message up to kMaxInstanceMessage bytes that arrives whole within 5 s of connecting.
// Connections are served side by side.
class UnixSingleInstance final : public SingleInstance {
 public:
  explicit UnixSingleInstance(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // Stops receiving and removes the socket.
  ~UnixSingleInstance() override;
  UnixSingleInstance(const UnixSingleInstance&) = delete;
  UnixSingleInstance& operator=(const UnixSingleInstance&) = delete;

  base::Result<Role> claim(std::string_view message, Receiver receiver) override;

  std::filesystem::path socket_path() const { return folder_ / "instance.sock"; }

 private:
  base::Result<void> listen();
  void receive_loop();
  base::Result<void> hand_over(std::string_view message);

  std::filesystem::path folder_;
  Receiver receiver_;
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  int stop_fds_[2] = {-1, -1};
  std::thread thread_;
};

// The folder for this user's run-time files of `name`: "$XDG_RUNTIME_DIR/<name>", or
// "/tmp/<name>-<uid>" where that variable is not set. Created with rights 0700; refused when it
// is not a folder of this user that only this user can enter.
base::Result<std::filesystem::path> private_runtime_folder(std::string_view name);

}  // namespace platform
