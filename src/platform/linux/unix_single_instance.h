#pragma once

#include <filesystem>
#include <string_view>
#include <thread>

#include "client/base/result.h"
#include "src/platform/single_instance.h"

namespace platform {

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
