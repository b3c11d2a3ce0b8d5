/*
 * Sends both wake signals through modify(); only a reset changes the counter.
 */
#include "src/shell/alerts.h"

namespace alerts {

void Alerts::reset() {
  counter_.modify([](std::uint64_t& counter) { ++counter; });
}

void Alerts::poll_now() {
  counter_.modify([](std::uint64_t&) {});
}

}  // namespace alerts
