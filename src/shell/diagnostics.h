#pragma once

// The page's diagnostics: how long start-up took (app_info) and whether the service and the
// build file server answer, with the free space at the build folder (check_services).

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>

#include "client/base/json.h"
#include "client/base/result.h"
#include "src/net/http.h"
#include "src/runtime/asio.h"
#include "src/runtime/clock.h"
#include "src/shell/app_config.h"
#include "src/shell/commands.h"
#include "src/shell/settings.h"
#include "src/shell/telemetry.h"

namespace diagnostics {

// The instants start-up is timed by: the start, the setup step's beginning and the first
// app_info call. The later two are set once each; readers need no lock.
class Startup {
 public:
  using time_point = runtime::Clock::time_point;

  explicit Startup(time_point start) : start_(start) {}

  time_point start() const { return start_; }
  // Each keeps the instant already there, also when a concurrent first caller won.
  void mark_setup(time_point now) { setup_.set_once(now); }
  void mark_interface(time_point now) { interface_.set_once(now); }
  std::optional<time_point> setup() const { return setup_.get(); }
  std::optional<time_point> interface() const { return interface_.get(); }

 private:
  class OnceCell {
   public:
    void set_once(time_point value) {
      auto expected = kUnset;
      cell_.compare_exchange_strong(expected, value.time_since_epoch().count());
    }
    std::optional<time_point> get() const {
      const auto value = cell_.load();
      if (value == kUnset) return std::nullopt;
      return time_point(time_point::duration(value));
    }

   private:
    static constexpr time_point::rep kUnset = std::numeric_limits<time_point::rep>::min();
    std::atomic<time_point::rep> cell_{kUnset};
  };

  const time_point start_;
  OnceCell setup_;
  OnceCell interface_;
};

// The reply of app_info; its first call fixes the interface instant. `updates` tells whether
// the launcher updates itself.
base::json::Value app_info(Startup& startup, const runtime::Clock& clock, const app::Config& config,
                           bool updates);

enum class ServiceStatus {
  ok,       // 200
  missing,  // 404
  error,    // any other status
  offline,  // no answer
};
std::span<const base::json::EnumText<ServiceStatus>> enum_texts(ServiceStatus);

// One HEAD request; never fails.
asio::awaitable<ServiceStatus> probe(const http::Client& client, std::string url);

using FreeSpaceQuery = std::function<base::Result<std::uint64_t>(const std::filesystem::path&)>;
// Bytes free for the user at `folder`, or at its nearest existing ancestor; none when no figure
// can be had. Blocking.
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder,
                                        const FreeSpaceQuery& query);
std::optional<std::uint64_t> free_bytes(const std::filesystem::path& folder);

struct ServiceReport {
  ServiceStatus api = ServiceStatus::offline;
  ServiceStatus cdn = ServiceStatus::offline;
  std::optional<std::uint64_t> free_bytes;
};
base::json::Value to_json(const ServiceReport& report);

// What the diagnostics use of the application. The build folder and the build's file server are
// the game build's to say.
struct Services {
  const app::Config& config;
  Startup& startup;
  runtime::Clock& clock;
  http::Transport& http;
  settings::Store& settings;
  telemetry::Telemetry& telemetry;
  bool updates = false;  // the launcher updates itself
  std::function<std::filesystem::path()> build_dir;
  std::string build_server;  // the file server's address, without the "/channels/…" below it
};

// Probes the API's listing and the build server's channel manifest and measures the free
// space, all three at once, with a client of `client_options`; records the probes in telemetry
// while the setting allows it.
asio::awaitable<ServiceReport> check_services(Services services, http::Options client_options);

// app_info and check_services.
void register_commands(commands::Registry& registry, const Services& services);

}  // namespace diagnostics
