/*
 * Checks what the launcher reports about itself and its surroundings. Startup timings come from
 * instants that are set once and read through app_info. Service checks send HEAD requests to a
 * local test server and turn the outcome into ok, missing, error or offline, where offline stands
 * for no usable final response. check_services joins two such probes with the free disk space and
 * records telemetry as the player's setting allows. The free space lookup is tested on its own
 * with a scripted query, and once on a real disk.
 */
#include "src/shell/diagnostics.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "client/release/src/fsutil.h"
#include "src/net/http_clients.h"
#include "tests/support/app_fixture.h"
#include "tests/support/run_task.h"

namespace {

using namespace std::chrono_literals;
using base::json::Value;
using diagnostics::ServiceStatus;
namespace fs = std::filesystem;

TEST(Startup, EachLaterInstantIsSetOnceEvenUnderARace) {
  const runtime::Clock::time_point t0{std::chrono::seconds(100)};
  diagnostics::Startup startup(t0);
  EXPECT_EQ(startup.start(), t0);
  EXPECT_FALSE(startup.setup().has_value());
  startup.mark_setup(t0 + 1s);
  startup.mark_setup(t0 + 2s);
  // The second mark, one second later, is ignored: the first one stands.
  EXPECT_EQ(startup.setup(), t0 + 1s);

  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    // Each thread offers a different instant, so an overwrite would be visible. Which thread wins
    // is open, and the test therefore only asks that the value read after the joins stays put.
    callers.emplace_back(
        [&startup, t0, i] { startup.mark_interface(t0 + std::chrono::seconds(i)); });
  }
  for (auto& c : callers) c.join();
  const auto first = startup.interface();
  ASSERT_TRUE(first.has_value());
  startup.mark_interface(t0 + 1h);
  EXPECT_EQ(startup.interface(), first);
}

class AppInfo : public test::AppFixture {};

TEST_F(AppInfo, ReportsTheTimingsFixedByTheFirstCall) {
  app_ = std::make_unique<app::App>(config(), sink_, folders_, urls_, dialog_, clock_);
  // The extra 999 us show that the span is cut to whole milliseconds: 250.999 ms is reported as
  // 250.
  clock_.advance(250ms + 999us);
  ASSERT_TRUE(app_->setup().ok());
  clock_.advance(1500ms);
  auto first = call("app_info");
  ASSERT_TRUE(first.ok);
  // interface_ms counts from setup, not from the start: the first call comes 1750.999 ms after the
  // start but reports 1500. Comparing the dump also fixes the order of the members.
  EXPECT_EQ(first.value.dump(),
            fmt::format(R"({{"startup":{{"setup_ms":250,"interface_ms":1500}},)"
                        R"("version":"0.2.16","api_url":"{}","updates":false}})",
                        service_.api_base()));
  clock_.advance(10s);
  // The first call set the interface instant, so asking again ten seconds later changes nothing.
  EXPECT_EQ(call("app_info").value, first.value);
}

TEST_F(AppInfo, HasNoTimingsBeforeSetupButFixesTheInterfaceAllTheSame) {
  app_ = std::make_unique<app::App>(config(), sink_, folders_, urls_, dialog_, clock_);
  // Called directly, before setup() has run. There is no span to report yet, but the call still
  // sets the interface instant.
  const Value before = diagnostics::app_info(app_->startup(), clock_, app_->config(), false);
  EXPECT_TRUE(before["startup"].is_null());
  const auto fixed = app_->startup().interface();
  ASSERT_TRUE(fixed.has_value());
  clock_.advance(1s);
  ASSERT_TRUE(app_->setup().ok());
  // The interface instant came before setup: a negative span gives no timings.
  EXPECT_TRUE(
      diagnostics::app_info(app_->startup(), clock_, app_->config(), false)["startup"].is_null());
  EXPECT_EQ(app_->startup().interface(), fixed);
}

class ServiceProbe : public test::AppFixture {
 protected:
  // Appends the path to the test server's address and waits for the probe to finish, which keeps
  // the local client alive for as long as the coroutine uses it.
  ServiceStatus probe(const std::string& path) {
    http::Client client(app_->http(), http::options_for(http::Use::service_check, "0.2.16"));
    return test::run_task(app_->runtime().executor(),
                          diagnostics::probe(client, service_.url() + path));
  }
};

TEST_F(ServiceProbe, TheStatusDecidesAndRedirectsEndAfterThree) {
  start();
  struct Case {
    const char* path;
    ServiceStatus status;
  };
  service_.answer("/200", 200);
  service_.answer("/404", 404);
  service_.answer("/405", 405);
  service_.answer("/500", 500);
  service_.answer("/204", 204);
  service_.answer("/302", 302);  // without a Location: nothing to follow
  service_.redirect_chain("/three", 3);
  service_.redirect_chain("/four", 4);
  service_.redirect_chain("/three-to-404", 3, 404);
  service_.redirect_to("/to-ftp", "ftp://127.0.0.1/listing");
  service_.redirect_to("/to-file", "file:///etc/hostname");
  // Only 200 is ok and only 404 is missing; other statuses, even 204, are errors. Three redirects
  // are followed and the final status decides, so /three-to-404 is missing. A fourth redirect, or
  // one to ftp or file, ends without a usable response and counts as offline.
  const Case cases[] = {
      {"/200", ServiceStatus::ok},
      {"/404", ServiceStatus::missing},
      {"/405", ServiceStatus::error},
      {"/500", ServiceStatus::error},
      {"/204", ServiceStatus::error},
      {"/302", ServiceStatus::error},
      {"/three", ServiceStatus::ok},
      {"/four", ServiceStatus::offline},
      {"/three-to-404", ServiceStatus::missing},
      {"/to-ftp", ServiceStatus::offline},
      {"/to-file", ServiceStatus::offline},
  };
  for (const Case& c : cases) EXPECT_EQ(probe(c.path), c.status) << c.path;

  // Looks at the requests of all the probes above, including those made while following redirects.
  for (const auto& request : service_.server().requests()) {
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_FALSE(request.headers.contains("User-Agent")) << request.target;
  }
}

class CheckServices : public test::AppFixture {
 protected:
  // The options are a parameter so that a test can shorten the time limit.
  diagnostics::ServiceReport check(
      http::Options options = http::options_for(http::Use::service_check, "0.2.16")) {
    return test::run_task(
        app_->runtime().executor(),
        diagnostics::check_services(app_->diagnostics_services(), std::move(options)));
  }
  // Keeps the order of the queue, which the check of start and end pairs relies on.
  std::vector<std::string> operation_codes() {
    std::vector<std::string> codes;
    for (const auto& e : app_->telemetry().queued()) {
      if (e.type == telemetry::EventType::operation) codes.push_back(*e.code);
    }
    return codes;
  }
};

TEST_F(CheckServices, ProbesTheListingAndTheChannelManifestOfTheSetting) {
  start(R"({"channel":"beta"})");
  service_.answer("/v1/launcher/listing", 200);
  auto answer = call("check_services");
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value["api"], "ok");
  EXPECT_EQ(answer.value["cdn"], "missing");  // no beta manifest on the build server
  ASSERT_TRUE(answer.value["free_bytes"].is_number_unsigned());
  // Compares the keys by position, so it fixes their order in the answer as well as their names.
  EXPECT_EQ(
      std::vector<std::string>({"api", "cdn", "free_bytes"}),
      (std::vector<std::string>{answer.value.begin().key(), std::next(answer.value.begin()).key(),
                                std::next(answer.value.begin(), 2).key()}));

  // A set, because the two probes run together and may arrive in either order.
  std::set<std::string> paths;
  for (const auto& request : service_.server().requests()) {
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_FALSE(request.headers.contains("User-Agent"));
    paths.insert(request.path);
  }
  EXPECT_EQ(paths, (std::set<std::string>{"/v1/launcher/listing", "/build/channels/beta.json"}));

  // Telemetry on: the start and end of each probe, the API's first; ok only for "ok".
  const auto codes = operation_codes();
  ASSERT_EQ(codes.size(), 4u);
  EXPECT_TRUE(codes[0].starts_with("beta.probe_api.") && codes[0].ends_with(".start"));
  // Cutting 6 characters removes ".start". What is left must be the same in the end code, which
  // ties each end to its own start.
  EXPECT_EQ(codes[1], codes[0].substr(0, codes[0].size() - 6) + ".ok");
  EXPECT_TRUE(codes[2].starts_with("beta.probe_cdn.") && codes[2].ends_with(".start"));
  EXPECT_EQ(codes[3], codes[2].substr(0, codes[2].size() - 6) + ".failed");
}

TEST_F(CheckServices, RecordsNothingWhenTelemetryIsOffOrSwitchedOffMeanwhile) {
  start(R"({"telemetry":false})");
  service_.answer("/build/channels/stable.json", 200);
  auto report = check();
  // The listing has no answer set up on the test server, so it comes back as missing.
  EXPECT_EQ(report.api, ServiceStatus::missing);
  EXPECT_EQ(report.cdn, ServiceStatus::ok);
  ASSERT_TRUE(app_->settings().update([](Settings& s) { s.telemetry = true; }).ok());
  app_->telemetry().set_enabled(true);
  // Switching telemetry on afterwards must not bring up anything from the check made while it was
  // off.
  EXPECT_TRUE(operation_codes().empty());

  // The player switches telemetry off while the API probe is on the wire.
  service_.server().route("GET", "/v1/launcher/listing",
                          [this](const httplib::Request&, httplib::Response& res) {
                            (void)app_->settings().update([](Settings& s) { s.telemetry = false; });
                            res.status = 200;
                          });
  report = check();
  EXPECT_EQ(report.api, ServiceStatus::ok);
  // The telemetry object is still enabled here and only the setting has changed, yet not even the
  // start of a probe may be left in the queue.
  EXPECT_TRUE(operation_codes().empty());
}

TEST_F(CheckServices, ASilentServiceIsOfflineAfterOneTimeLimitForBothProbes) {
  start();
  service_.stall("/v1/launcher/listing");
  service_.stall("/build/channels/stable.json");
  http::Options options = http::options_for(http::Use::service_check, "0.2.16");
  options.total_limit = 1s;  // in place of 5 s, so the test stays short
  const auto began = std::chrono::steady_clock::now();
  const auto report = check(options);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(report.api, ServiceStatus::offline);
  EXPECT_EQ(report.cdn, ServiceStatus::offline);
  // The disk space does not depend on the network, so it is reported even with both services
  // offline.
  EXPECT_TRUE(report.free_bytes.has_value());
  // Shows that the probes ended by the time limit and not by an early connection failure.
  EXPECT_GE(took, 1s);
  // Both were on the wire together: the second did not wait for the first to give up.
  const auto arrivals = service_.stalled_arrivals();
  ASSERT_EQ(arrivals.size(), 2u);
  // One after the other, the second request would arrive about 1 s after the first, when that one
  // gives up; half of this leaves room for a slow machine.
  EXPECT_LT(arrivals[1] - arrivals[0], 500ms);
}

TEST(FreeBytes, WalksUpToTheNearestExistingFolder) {
  std::vector<fs::path> asked;
  // Stands in for the disk query and notes each path. Only "not found" makes the search go on to
  // the parent, and it must be recognized even under the added context text.
  auto query = [&asked](const fs::path& path) -> base::Result<std::uint64_t> {
    asked.push_back(path);
    if (path == "/data") return std::uint64_t{4096};
    if (path == "/locked") return base::system_error(EACCES);
    return base::system_error(ENOENT).context("statvfs " + path.string());
  };
  EXPECT_EQ(diagnostics::free_bytes("/data/BRENVO/CS 1.6", query), 4096u);
  EXPECT_EQ(asked, (std::vector<fs::path>{"/data/BRENVO/CS 1.6", "/data/BRENVO", "/data"}));

  asked.clear();
  // Access denied ends the search at once: /locked is asked, its parent is not.
  EXPECT_EQ(diagnostics::free_bytes("/locked/game", query), std::nullopt);  // another failure
  EXPECT_EQ(asked, (std::vector<fs::path>{"/locked/game", "/locked"}));
  asked.clear();
  EXPECT_EQ(diagnostics::free_bytes("/nowhere/at/all", query), std::nullopt);  // not even "/"
  EXPECT_EQ(asked.back(), "/");
  EXPECT_EQ(diagnostics::free_bytes("relative/game", query), std::nullopt);
}

TEST(FreeBytes, ReportsTheSpaceOfTheDiskForAFolderNotMadeYet) {
  test::TempDir dir;
  // With no query given, the real one is used. Three folders are missing, so the figure comes from
  // the temporary directory above them.
  auto free = diagnostics::free_bytes(dir / "no" / "such" / "folder");
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0u);
}

}  // namespace
