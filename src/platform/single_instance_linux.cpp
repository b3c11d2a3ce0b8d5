/*
 * Decides through a file lock whether this process becomes the running instance, then carries one
 * message per connection over a Unix socket in the same folder. The lock holder binds the socket
 * and starts a thread that accepts, checks, reads and answers each peer in turn. A process that
 * finds the lock taken connects instead, sends its message, ends its writing side and waits for
 * the short answer. The lock is taken before the socket is touched and let go after it is removed,
 * so two instances do not fight over the path.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include "src/platform/single_instance.h"

namespace platform {

namespace {

using namespace std::chrono_literals;

// A later start may find the running one between taking the lock and listening.
constexpr auto kConnectPatience = 5s;
// How long either side waits for the other while a message is on the way.
constexpr timeval kTransferLimit{.tv_sec = 5, .tv_usec = 0};

// Owns one descriptor and closes it on every early return; -1 means it holds none. release() hands
// the descriptor on to a longer-lived owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

base::Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path must leave room for its closing zero, which is copied too: Linux has 108 bytes here,
  // so 107 characters fit and 108 are refused.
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
  // The kernel supplies these credentials, not the peer. A failed query counts as a different
  // user.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && size == sizeof(peer) &&
         peer.uid == ::geteuid();
}

// Without these limits a peer that connects and stays silent would hold the reading side for good.
// A call that times out fails, and read_to_end and write_all then give up.
void limit_transfer(int fd) {
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &kTransferLimit, sizeof(kTransferLimit));
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kTransferLimit, sizeof(kTransferLimit));
}

// Reads until the peer ends its side; none when that takes more than `limit` bytes or fails.
std::optional<std::string> read_to_end(int fd, std::size_t limit) {
  std::string data;
  char buffer[4096];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof(buffer));
    if (n == 0) return data;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    // Checked before appending, so `data` never grows past the limit: a message of exactly `limit`
    // bytes passes, one byte more gives none.
    if (data.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

base::Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // One send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // gone into an error instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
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
  // The thread uses the descriptors and the receiver, so it is woken through the pipe and joined
  // before anything is closed. The lock goes last.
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
  // Close-on-exec matters here: a child that inherited this descriptor would keep the lock after
  // the launcher had ended.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (lock.get() < 0) return base::Error(lock_path.string(), base::last_system_error());
  // The running instance holds the lock for as long as it lives.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    lock_fd_ = lock.release();
    // Set before listen(), which starts the thread that calls it.
    receiver_ = std::move(receiver);
    RETURN_IF_ERROR(listen());
    return Role::running;
  }
  // EWOULDBLOCK alone means that another process holds the lock; other failures are reported.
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
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return base::last_system_error();
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd.get(), 16) != 0) {
    return base::Error(path.string(), base::last_system_error());
  }
  // The pipe and listen_fd_ must be in place before the thread starts, since its loop polls both.
  if (::pipe2(stop_fds_, O_CLOEXEC) != 0) return base::last_system_error();
  listen_fd_ = fd.release();
  thread_ = std::thread([this] { receive_loop(); });
  return base::ok();
}

void UnixSingleInstance::receive_loop() {
  while (true) {
    pollfd waits[2] = {{.fd = listen_fd_, .events = POLLIN, .revents = 0},
                       {.fd = stop_fds_[0], .events = POLLIN, .revents = 0}};
    if (::poll(waits, 2, -1) < 0) {
      if (errno == EINTR) continue;
      std::fprintf(stderr, "single instance: poll: %s\n", std::strerror(errno));
      return;
    }
    // Looked at before accepting, so a stop wins over connections still in the queue.
    if (waits[1].revents != 0) return;
    Fd peer(::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC));
    if (peer.get() < 0 || !peer_is_same_user(peer.get())) continue;
    limit_transfer(peer.get());
    auto message = read_to_end(peer.get(), kMaxInstanceMessage);
    // A message that is too long, stalled or broken off gets no answer, so its sender sees a
    // failure. A whole one is answered before the receiver runs, and the sender does not wait for
    // that work.
    if (!message) continue;
    (void)write_all(peer.get(), kReceived);
    receiver_(std::move(*message));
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
    // Each try gets a fresh socket, and a failed one is closed as the loop turns.
    Fd attempt(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (attempt.get() < 0) return base::last_system_error();
    if (::connect(attempt.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) ==
        0) {
      connected = attempt.release();
      break;
    }
    const int err = errno;
    // No socket file yet, or one that nobody listens on, can mean that the lock holder is still
    // starting: tried again every 20 ms for up to 5 s. Other errors end the wait at once.
    if ((err != ENOENT && err != ECONNREFUSED) || std::chrono::steady_clock::now() >= give_up) {
      return base::Error(fmt::format("запущенный лаунчер недоступен: {}", path.string()),
                         base::system_error(err));
    }
    std::this_thread::sleep_for(20ms);
  }
  Fd fd(connected);
  if (!peer_is_same_user(fd.get())) {
    return base::Error(fmt::format("сокет {} принадлежит другому пользователю", path.string()));
  }
  limit_transfer(fd.get());
  // The shutdown that follows is what ends the message: the other side reads until then and
  // answers only afterwards.
  RETURN_IF_ERROR(write_all(fd.get(), message));
  ::shutdown(fd.get(), SHUT_WR);
  const auto answer = read_to_end(fd.get(), kReceived.size());
  // No answer at all compares unequal too, so a timeout or a refusal also lands here.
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
  // An existing folder is accepted at this point and has to pass the checks below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::Error(folder.string(), base::last_system_error());
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link put in the folder's place fails the directory
  // test.
  if (::lstat(folder.c_str(), &info) != 0) {
    return base::Error(folder.string(), base::last_system_error());
  }
  // The mask covers group and others: 0700 passes, while 0750 leaves 050 and is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    return base::Error(fmt::format(
        "папка {} должна принадлежать пользователю и быть закрытой для других", folder.string()));
  }
  return folder;
}

}  // namespace platform
