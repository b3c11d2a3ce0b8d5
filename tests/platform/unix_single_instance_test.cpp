/*
 * Checks over real Unix sockets that the first start in a folder becomes the running instance and
 * that later starts hand it their message. claim() either begins to listen, passing each message
 * to its receiver, or delivers its own message and reports handed_over. Inbox collects what the
 * receiver gets and lets a test wait for it. The raw helpers speak the protocol by hand, to play
 * peers that claim() would not: overlong, silent, slow or of another user. The last tests cover
 * the private folder made for this user.
 */
#include "src/platform/linux/unix_single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Role = platform::SingleInstance::Role;

// What the running instance received, in order.
class Inbox {
 public:
  // The returned function keeps a pointer to this inbox, so the inbox must live for as long as an
  // instance may still deliver to it.
  platform::SingleInstance::Receiver receiver() {
    return [this](std::string message) {
      std::lock_guard lock(mutex_);
      messages_.push_back(std::move(message));
      arrived_.notify_all();
    };
  }
  std::optional<std::string> next(std::chrono::milliseconds limit = 5s) {
    std::unique_lock lock(mutex_);
    // The condition is checked before waiting, so a message already queued is returned at once,
    // even with a limit of 0 ms. Such a call is how the tests ask whether nothing has come.
    if (!arrived_.wait_for(lock, limit, [this] { return !messages_.empty(); })) {
      return std::nullopt;
    }
    std::string message = std::move(messages_.front());
    messages_.pop_front();
    return message;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<std::string> messages_;
};

// A connection to the socket made by hand; -1 when there is none.
int connect_raw(const fs::path& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path.c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether the running instance has closed its side of the connection.
bool closed_by_peer(int fd) {
  pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
  // Nothing to read, with no wait, means that the connection is still open.
  if (::poll(&wait, 1, 0) <= 0) return false;
  char byte = 0;
  // A closed connection reads as 0 and a broken one as -1. If the peer has sent data, this takes
  // one byte of it and answers false.
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
}

// A client that speaks to the socket by hand; answers what the instance sent back.
std::string send_raw(const fs::path& socket_path, const std::string& bytes) {
  const int fd = connect_raw(socket_path);
  // A text of its own, so that a failed connection is not mistaken for an instance that accepted
  // and then said nothing, which gives "".
  if (fd < 0) return "(no connection)";
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Without MSG_NOSIGNAL, an instance that hangs up midway would end the test process with
    // SIGPIPE. Here send() merely fails, and the loop stops.
    const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  // Shutting down the writing side above tells the instance that the message is complete. The
  // answer is then read until the instance closes its own side.
  std::string answer;
  char buffer[64];
  ssize_t n = 0;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0) answer.append(buffer, n);
  ::close(fd);
  return answer;
}

// Each test has an empty folder and thus a socket of its own. The inbox is a member, so it
// outlives the running instances, which the tests make as locals.
class SingleInstanceGuard : public testing::Test {
 protected:
  test::TempDir dir_;
  Inbox inbox_;
};

TEST_F(SingleInstanceGuard, ALaterStartHandsItsMessageToTheRunningOne) {
  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("first", inbox_.receiver()).value(), Role::running);

  Inbox unused;
  // The last message is 65536 bytes long, the very limit that the refusal of an overlong message
  // names, so the limit itself is still allowed.
  for (const std::string& message :
       std::vector<std::string>{"second", "third", std::string(64 * 1024, 'x')}) {
    platform::UnixSingleInstance later(dir_.path());
    auto role = later.claim(message, unused.receiver());
    ASSERT_TRUE(role.ok()) << role.error().chain();
    EXPECT_EQ(*role, Role::handed_over);
    EXPECT_EQ(inbox_.next(), message);
  }
  // A start that has handed over must never have its own receiver called. All three messages have
  // reached the other inbox by now, so no waiting is needed.
  EXPECT_FALSE(unused.next(0ms).has_value());
}

TEST_F(SingleInstanceGuard, TheNextStartRunsOnceTheRunningOneHasGone) {
  {
    platform::UnixSingleInstance first(dir_.path());
    ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);
  }
  // The end of the running instance removes its socket, so the next start meets nothing to connect
  // to.
  EXPECT_FALSE(fs::exists(dir_ / "instance.sock"));
  platform::UnixSingleInstance next(dir_.path());
  EXPECT_EQ(next.claim("", inbox_.receiver()).value(), Role::running);
}

TEST_F(SingleInstanceGuard, ASocketLeftByACrashedInstanceIsReplaced) {
  // A bound socket whose owner is gone: connecting to it is refused.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, (dir_ / "instance.sock").c_str());
  // bind() creates the socket's file, and closing the descriptor does not remove it, which is the
  // state a crash leaves behind.
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(stale);

  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);
  // The hand-over shows that the replacement really listens, not merely that claim() reported
  // success.
  platform::UnixSingleInstance later(dir_.path());
  Inbox unused;
  EXPECT_EQ(later.claim("hello", unused.receiver()).value(), Role::handed_over);
  EXPECT_EQ(inbox_.next(), "hello");
}

TEST_F(SingleInstanceGuard, AnOverlongMessageIsNeitherSentNorTaken) {
  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);

  platform::UnixSingleInstance later(dir_.path());
  Inbox unused;
  // One byte over the limit. The sender refuses by itself, with an error and not with a role.
  auto role = later.claim(std::string(platform::kMaxInstanceMessage + 1, 'x'), unused.receiver());
  ASSERT_FALSE(role.ok());
  EXPECT_EQ(role.error().chain(), "аргументы запуска длиннее 65536 байт не передаются");

  // A peer that sends more anyway is cut off without an answer, and the next one is heard.
  EXPECT_EQ(send_raw(first.socket_path(), std::string(platform::kMaxInstanceMessage + 1, 'y')), "");
  EXPECT_EQ(send_raw(first.socket_path(), "after"), "ok");
  // "after" is the first message in the inbox, so nothing of the overlong one was delivered, not
  // even cut short.
  EXPECT_EQ(inbox_.next(), "after");
}

TEST_F(SingleInstanceGuard, ASilentConnectionDoesNotHoldUpTheNext) {
  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);
  const int silent = connect_raw(first.socket_path());
  ASSERT_GE(silent, 0);
  // One byte and no end of the message: the instance has to go on waiting for the rest of this
  // connection while it serves others.
  ASSERT_EQ(::send(silent, "{", 1, MSG_NOSIGNAL), 1);

  platform::UnixSingleInstance later(dir_.path());
  Inbox unused;
  auto role = later.claim("next", unused.receiver());
  ASSERT_TRUE(role.ok()) << role.error().chain();
  EXPECT_EQ(inbox_.next(), "next");
  // Served while the silent one is still open, not after it was given up.
  EXPECT_FALSE(closed_by_peer(silent));
  ::close(silent);
}

TEST_F(SingleInstanceGuard, AConnectionGetsFiveSecondsInAllHoweverItTrickles) {
  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);
  // Started before connecting, so that the measured time covers the whole life of the connection.
  const auto began = std::chrono::steady_clock::now();
  const int trickle = connect_raw(first.socket_path());
  ASSERT_GE(trickle, 0);
  // A byte every quarter of a second, far within any limit on a single read.
  bool cut = false;
  while (!cut && std::chrono::steady_clock::now() - began < 15s) {
    // A send can still succeed just after the instance has hung up, so the connection is also
    // asked whether its other side is closed.
    cut = ::send(trickle, "x", 1, MSG_NOSIGNAL) != 1 || closed_by_peer(trickle);
    std::this_thread::sleep_for(250ms);
  }
  const auto lasted = std::chrono::steady_clock::now() - began;
  ::close(trickle);
  EXPECT_TRUE(cut);
  // The bounds lie loosely around the five seconds to allow for the 250 ms steps and a slow
  // machine. A limit on each read would never cut this peer, and the loop would run its full 15 s.
  EXPECT_GE(lasted, 4s);
  EXPECT_LT(lasted, 10s);
  // The bytes received before the cut are dropped, not delivered as a message.
  EXPECT_FALSE(inbox_.next(0ms).has_value());
  EXPECT_EQ(send_raw(first.socket_path(), "after"), "ok");
  EXPECT_EQ(inbox_.next(), "after");
}

TEST_F(SingleInstanceGuard, APeerOfAnotherUserIsNotHeardWhateverTheRights) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  platform::UnixSingleInstance first(dir_.path());
  ASSERT_EQ(first.claim("", inbox_.receiver()).value(), Role::running);
  // Rights loosened so that the other user can reach the socket at all.
  ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(first.socket_path().c_str(), 0777), 0);

  const pid_t child = ::fork();
  if (child == 0) {
    // The group is changed first: once the process has given up being root, it may no longer
    // change it.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(3);
    }
    // A failed check inside the child would not reach the parent's results, so the outcome travels
    // as an exit code; 0 means connected but not answered with "ok". Leaving by _exit() also skips
    // the child's copy of the instance, whose destructor would remove the socket the parent still
    // uses.
    const std::string answer = send_raw(first.socket_path(), "from nobody");
    ::_exit(answer == "ok" ? 1 : answer == "(no connection)" ? 2 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the message was taken, 2: no connection, 3: no user";

  // The other user's connection has ended, so a message taken from it would come first.
  EXPECT_EQ(send_raw(first.socket_path(), "from us"), "ok");
  EXPECT_EQ(inbox_.next(), "from us");
}

// The variable takes its value from dir_, which therefore has to be declared first.
class RuntimeFolder : public testing::Test {
 protected:
  test::TempDir dir_;
  test::ScopedEnv env_{"XDG_RUNTIME_DIR", dir_.path().string()};
};

TEST_F(RuntimeFolder, IsMadeForThisUserAlone) {
  auto folder = platform::private_runtime_folder("test.brenvo");
  ASSERT_TRUE(folder.ok()) << folder.error().chain();
  EXPECT_EQ(*folder, dir_ / "test.brenvo");
  struct stat info {};
  ASSERT_EQ(::stat(folder->c_str(), &info), 0);
  // The mask drops the bits for the file's type, leaving the rights alone to compare.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Found again as it is.
  EXPECT_EQ(platform::private_runtime_folder("test.brenvo").value(), *folder);
}

TEST_F(RuntimeFolder, RefusesAFolderOthersCanEnterOrThatIsNoFolderOfOurs) {
  // The rights are set by a separate chmod, since those given at creation depend on the umask of
  // the process.
  fs::create_directory(dir_ / "open");
  ::chmod((dir_ / "open").c_str(), 0755);
  fs::create_directory(dir_ / "elsewhere");
  // The link leads to a folder of the user's own, so a check that followed it would judge the
  // target and not the link.
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "link");
  test::write_file(dir_ / "file", "");
  for (const char* name : {"open", "link", "file"}) {
    auto folder = platform::private_runtime_folder(name);
    ASSERT_FALSE(folder.ok()) << name;
    EXPECT_EQ(folder.error().chain(),
              "папка " + (dir_ / name).string() +
                  " должна принадлежать пользователю и быть закрытой для других");
  }
  if (::geteuid() == 0) {
    fs::create_directory(dir_ / "theirs");
    ::chmod((dir_ / "theirs").c_str(), 0700);
    // With rights of 0700 the folder is closed to others as required, so its owner alone is the
    // reason for the refusal.
    ASSERT_EQ(::chown((dir_ / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(platform::private_runtime_folder("theirs").ok());
  }
}

TEST_F(RuntimeFolder, WithoutTheVariableLivesUnderTmpNamedForTheUser) {
  env_.set("XDG_RUNTIME_DIR", std::nullopt);
  // /tmp is shared, so the process number keeps test runs at the same time from meeting in one
  // folder.
  const std::string name = "brenvo-test-" + std::to_string(::getpid());
  auto folder = platform::private_runtime_folder(name);
  ASSERT_TRUE(folder.ok()) << folder.error().chain();
  EXPECT_EQ(*folder, fs::path("/tmp") / (name + "-" + std::to_string(::geteuid())));
  // This folder lies outside the fixture's temporary directory, so the test has to remove it.
  fs::remove(*folder);
}

}  // namespace
