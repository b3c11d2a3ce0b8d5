/*
 * Runs dbus-daemon unforked, so the pid that Daemon stops is the bus itself.
 */
#include "tests/support/session_bus.h"

namespace test {

SessionBus::SessionBus(const std::map<std::string, std::string>& env)
    : daemon_("dbus-daemon", {"--session", "--nofork", "--print-address=3"}, env) {}

}  // namespace test
