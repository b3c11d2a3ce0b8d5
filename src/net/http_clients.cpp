/*
 * Turns a use into client options by finding its row in one constant table. The launcher's version
 * enters only through the user agent. No row sets a stall limit, so even a download that keeps
 * moving ends at its total limit, 120 seconds for models.
 */
#include "src/net/http_clients.h"

#include <array>

#include <fmt/format.h>

namespace http {

namespace {

using std::chrono::seconds;

struct Row {
  Use use;
  bool sends_user_agent;
  std::optional<std::chrono::milliseconds> connect_limit;
  std::chrono::milliseconds total_limit;
  std::optional<long> redirect_limit;  // none: not followed
};

constexpr std::optional<std::chrono::milliseconds> kNoConnectLimit{};
constexpr std::optional<long> kNotFollowed{};

const std::array<Row, 6> kRows{{
    {Use::listing, true, seconds(5), seconds(15), 10},
    {Use::models, true, seconds(5), seconds(120), 10},
    {Use::avatars, true, seconds(5), seconds(15), kNotFollowed},
    {Use::sign_in, true, seconds(5), seconds(15), 10},
    {Use::telemetry, true, kNoConnectLimit, seconds(15), 10},
    {Use::service_check, false, kNoConnectLimit, seconds(5), 3},
}};

}  // namespace

std::string user_agent(std::string_view launcher_version) {
  return fmt::format("brenvo-launcher/{}", launcher_version);
}

Options options_for(Use use, std::string_view launcher_version) {
  for (const Row& row : kRows) {
    if (row.use != use) continue;
    Options options;
    if (row.sends_user_agent) options.user_agent = user_agent(launcher_version);
    options.connect_limit = row.connect_limit;
    options.total_limit = row.total_limit;
    options.redirect_limit = row.redirect_limit;
    return options;
  }
  // Reached only by a use without a row: no user agent, no time limits, redirects not followed. A
  // new use therefore needs its row above.
  return Options{};
}

}  // namespace http
