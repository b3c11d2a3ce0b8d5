#pragma once

#include <map>
#include <string>

#include "tests/support/spawn.h"

namespace test {

// A private D-Bus session bus for tests that start desktop programs, as dbus-run-session gives
// one; it ends with the object, and so do the services it started for its clients.
class SessionBus {
 public:
  // The bus and the services it starts get our environment with `env` laid over it (a test's
  // private home, so that they keep their files there).
  explicit SessionBus(const std::map<std::string, std::string>& env = {});
  SessionBus(const SessionBus&) = delete;
  SessionBus& operator=(const SessionBus&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS; empty when the bus did not start (the test has
  // failed).
  const std::string& address() const { return daemon_.ready_line(); }

 private:
  Daemon daemon_;
};

}  // namespace test
