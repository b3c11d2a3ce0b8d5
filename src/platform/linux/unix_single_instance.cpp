#include "src/platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "client/base/log.h"
#include "client/release/src/fsutil.h"

namespace platform {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using release::fsutil::UniqueFd;

// A later start may find the running one between taking the lock and listening.
constexpr auto kConnectPatience = 5s;
// How long a connection may take in all, on either side, once it is made: a peer that sends a
// byte now and then must not hold it open.
constexpr auto kTransferLimit = 5s;
// Connections the running instance serves at once; later ones wait in the listen queue.
constexpr std::size_t kMaxConnections = 16;

base::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof(address.sun_path)) {
    return base::Error(fmt::format("слишком длинный путь сокета: {}", text));
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// The peer's user must be ours: the folder's rights keep others out, and this holds even
// where they were loosened.
bool peer_is_same_user(int fd) {
  ucred peer{};
  socklen_t size = sizeof(peer);
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == ::geteuid();
}

// Milliseconds for poll() until `deadline`; -1 for none.
int poll_timeout(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits until `fd` is ready for `events` (or has failed); false once `deadline` has passed.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd wait{.fd = fd, .events = events, .revents = 0};
    const int n = ::poll(&wait, 1, poll_timeout(deadline));
    if (n > 0) return true;
    if (n == 0 || errno != EINTR) return false;
  }
}

enum class ReadStep { more, done, failed };

// Takes what has arrived without waiting for more: `done` once the peer has ended its side,
// `failed` on an error or when the data would pass `limit` bytes.
ReadStep read_available(int fd, std::string& data, std::size_t limit) {
  char buffer[4096];
  while (true) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n == 0) return ReadStep::done;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno == EAGAIN || errno == EWOULDBLOCK ? ReadStep::more : ReadStep::failed;
    }
    if (data.size() + static_cast<std::size_t>(n) > limit) return ReadStep::failed;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

// Reads until the peer ends its side; none when that fails, takes more than `limit` bytes or
// lasts past `deadline`.
std::optional<std::string> read_to_end(int fd, std::size_t limit, Clock::time_point deadline) {
  std::string data;
  while (wait_for(fd, POLLIN, deadline)) {
    const ReadStep step = read_available(fd, data, limit);
    if (step == ReadStep::done) return data;
    if (step == ReadStep::failed) return std::nullopt;
  }
  return std::nullopt;
}

base::Result<void> write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_for(fd, POLLOUT, deadline)) return base::system_error(ETIMEDOUT);
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return base::last_system_error();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return base::ok();
}

// What the running instance answers once it has taken a message.
constexpr std::string_view kReceived = "ok";

}  // namespace

UnixSingleInstance::~UnixSingleInstance() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] ssize_t n = ::write(stop_fds_[1], &stop, 1);
    thread_.join();
  }
  if (listen_fd_ >= 0) {
    // Still under the lock, so no later instance has put its own socket there yet.
    std::error_code ignored;
    std::filesystem::remove(socket_path(), ignored);
    ::close(listen_fd_);
  }
  for (int fd : stop_fds_) {
    if (fd >= 0) ::close(fd);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

base::Result<SingleInstance::Role> UnixSingleInstance::claim(std::string_view message,
                                                             Receiver receiver) {
  const auto lock_path = folder_ / "instance.lock";
  UniqueFd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return base::Error(lock_path.string(), base::last_system_error());
  // The running instance holds the lock for as long as it lives.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = lock.release();
    receiver_ = std::move(receiver);
    RETURN_IF_ERROR(listen());
    return Role::running;
  }
  if (errno != EWOULDBLOCK) return base::Error(lock_path.string(), base::last_system_error());
  RETURN_IF_ERROR(hand_over(message));
  return Role::handed_over;
}

base::Result<void> UnixSingleInstance::listen() {
  const auto path = socket_path();
  ASSIGN_OR_RETURN(sockaddr_un address, socket_address(path));
  // Left behind by an instance that did not end cleanly.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    return base::Error(path.string(), base::last_system_error());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return base::last_system_error();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    return base::Error(path.string(), base::last_system_error());
  }
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0) return base::last_system_error();
  listen_fd_ = fd.release();
  thread_ = std::thread([this] { receive_loop(); });
  return base::ok();
}

void UnixSingleInstance::receive_loop() {
  // Connections are served side by side, so a slow one never holds up the next.
  struct Connection {
    UniqueFd fd;
    std::string data;
    Clock::time_point deadline;
  };
  std::vector<Connection> connections;
  std::vector<pollfd> waits;
  while (true) {
    waits.clear();
    waits.push_back({.fd = stop_fds_[0], .events = POLLIN, .revents = 0});
    // While the connections are at their limit, new ones wait in the listen queue.
    const bool accepting = connections.size() < kMaxConnections;
    waits.push_back({.fd = accepting ? listen_fd_ : -1, .events = POLLIN, .revents = 0});
    std::optional<Clock::time_point> first_deadline;
    for (const Connection& c : connections) {
      waits.push_back({.fd = c.fd.get(), .events = POLLIN, .revents = 0});
      if (!first_deadline || c.deadline < *first_deadline) first_deadline = c.deadline;
    }
    if (::poll(waits.data(), waits.size(), poll_timeout(first_deadline)) < 0) {
      if (errno == EINTR) continue;
      base::log("single instance", "poll: {}", std::strerror(errno));
      return;
    }
    if (waits[0].revents != 0) return;

    const auto now = Clock::now();
    std::vector<Connection> open;
    open.reserve(connections.size() + 1);
    for (std::size_t i = 0; i < connections.size(); ++i) {
      Connection& c = connections[i];
      const ReadStep step = waits[i + 2].revents != 0
                                ? read_available(c.fd.get(), c.data, kMaxInstanceMessage)
                                : ReadStep::more;
      if (step == ReadStep::done) {
        (void)::send(c.fd.get(), kReceived.data(), kReceived.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        receiver_(std::move(c.data));
      } else if (step == ReadStep::more && now < c.deadline) {
        open.push_back(std::move(c));
      }
    }
    connections = std::move(open);

    if (waits[1].revents != 0) {
      UniqueFd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
      if (peer.is_open() && peer_is_same_user(peer.get())) {
        connections.push_back({std::move(peer), {}, now + kTransferLimit});
      }
    }
  }
}

base::Result<void> UnixSingleInstance::hand_over(std::string_view message) {
  if (message.size() > kMaxInstanceMessage) {
    return base::Error(
        fmt::format("аргументы запуска длиннее {} байт не передаются", kMaxInstanceMessage));
  }
  const auto path = socket_path();
  ASSIGN_OR_RETURN(sockaddr_un address, socket_address(path));
  const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  int connected = -1;
  while (connected < 0) {
    UniqueFd attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (attempt.get() < 0) return base::last_system_error();
    if (::connect(attempt.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
        0) {
      connected = attempt.release();
      break;
    }
    const int err = errno;
    if ((err != ENOENT && err != ECONNREFUSED) || std::chrono::steady_clock::now() >= give_up) {
      return base::Error(fmt::format("запущенный лаунчер недоступен: {}", path.string()),
                         base::system_error(err));
    }
    std::this_thread::sleep_for(20ms);
  }
  UniqueFd fd(connected);
  if (!peer_is_same_user(fd.get())) {
    return base::Error(fmt::format("сокет {} принадлежит другому пользователю", path.string()));
  }
  const auto deadline = Clock::now() + kTransferLimit;
  RETURN_IF_ERROR(write_all(fd.get(), message, deadline));
  ::shutdown(fd.get(), SHUT_WR);
  const auto answer = read_to_end(fd.get(), kReceived.size(), deadline);
  if (answer != kReceived) return base::Error("запущенный лаунчер не принял аргументы запуска");
  return base::ok();
}

base::Result<std::filesystem::path> private_runtime_folder(std::string_view name) {
  std::filesystem::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
      runtime != nullptr && std::filesystem::path(runtime).is_absolute()) {
    folder = std::filesystem::path(runtime) / name;
  } else {
    folder = std::filesystem::path("/tmp") / fmt::format("{}-{}", name, ::geteuid());
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error(folder.string(), base::last_system_error());
  }
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) {
    return base::Error(folder.string(), base::last_system_error());
  }
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return base::Error(fmt::format(
        "папка {} должна принадлежать пользователю и быть закрытой для других", folder.string()));
  }
  return folder;
}

}  // namespace platform
