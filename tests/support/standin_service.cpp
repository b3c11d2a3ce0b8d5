/*
 * Plays the launcher's web service for tests, with routes whose answers the test can set, delay or
 * hold back. Handlers and the test's calls share their state under mutex_, and changed_ wakes both
 * sides: handlers waiting for a release and tests waiting for requests to arrive. A test typically
 * holds a route, waits until the request is there, acts, and then releases it. The destructor sets
 * stopping_, which ends these holds.
 */
#include "tests/support/standin_service.h"

#include <algorithm>
#include <memory>
#include <thread>

namespace test {

namespace {

// Bounds the waits on the test's side, so that a missing request gives false instead of a hang.
constexpr std::chrono::seconds kLongWait{20};

}  // namespace

StandinService::StandinService(int port) : server_({}, port) {
  server_.route("POST", "/v1/launcher/telemetry",
                [this](const httplib::Request& req, httplib::Response& res) {
                  std::unique_lock lock(mutex_);
                  auto body = base::json::parse(req.body);
                  // A body that does not parse is kept as a JSON string, so the test still sees
                  // what was sent.
                  batches_.push_back(body.ok() ? *body : base::json::Value(req.body));
                  // The batch is recorded and announced before the hold, so
                  // wait_for_telemetry_batches can see a request that has not been answered yet.
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return !holding_ || stopping_; });
                  // Read after the hold, so a status set in the meantime applies to the held
                  // request too.
                  res.status = telemetry_status_;
                });
  server_.route(
      "GET", "/v1/launcher/version", [this](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        // Counts the requests that are inside this handler together and keeps the peak. The wait
        // below gives up the mutex, which is what lets a second request enter and raise it.
        version_requests_most_ = std::max(version_requests_most_, ++version_requests_now_);
        changed_.wait(lock, [this] { return !holding_version_ || stopping_; });
        --version_requests_now_;
        // Zero stands for no forced status; any other value is sent in place of a release.
        if (version_status_ != 0) {
          res.status = version_status_;
          return;
        }
        const auto it = releases_.find(req.get_param_value("channel"));
        // An unknown channel, or a request without updater=1, gets 204: no release to offer.
        if (it == releases_.end() || req.get_param_value("updater") != "1") {
          res.status = 204;
          return;
        }
        res.set_content(it->second.dump(), "application/json");
      });
}

StandinService::~StandinService() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so that a handler cannot check the flag, miss the change and then sleep
    // through the notification.
    stopping_ = true;
  }
  changed_.notify_all();
}

std::vector<base::json::Value> StandinService::telemetry_batches() const {
  std::lock_guard lock(mutex_);
  return batches_;
}

void StandinService::set_telemetry_status(int status) {
  std::lock_guard lock(mutex_);
  telemetry_status_ = status;
}

void StandinService::hold_telemetry() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void StandinService::release_telemetry() {
  {
    std::lock_guard lock(mutex_);
    holding_ = false;
  }
  changed_.notify_all();
}

// Returns at once when enough batches have already come, because the condition is tested before
// the first wait.
bool StandinService::wait_for_telemetry_batches(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kLongWait, [&] { return batches_.size() >= count; });
}

void StandinService::answer(const std::string& path, int status) {
  server_.route("GET", path,
                [status](const httplib::Request&, httplib::Response& res) { res.status = status; });
}

void StandinService::redirect_chain(const std::string& path, int hops, int final_status) {
  server_.route("GET", path,
                [path, hops, final_status](const httplib::Request& req, httplib::Response& res) {
                  // The position in the chain travels in the query, so the server keeps no state.
                  // With hops = 2, the plain path redirects to ?hop=1, that to ?hop=2, and that
                  // one gets final_status; with hops = 0 the first request does.
                  const int hop = req.has_param("hop") ? std::stoi(req.get_param_value("hop")) : 0;
                  if (hop >= hops) {
                    res.status = final_status;
                    return;
                  }
                  res.set_redirect(path + "?hop=" + std::to_string(hop + 1), 302);
                });
}

void StandinService::redirect_to(const std::string& path, const std::string& location) {
  server_.route("GET", path, [location](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(location, 302);
  });
}

void StandinService::stall(const std::string& path) {
  server_.route("GET", path, [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      // The arrival is noted in a block of its own, so the mutex is free again during the long
      // wait below.
      stalled_.push_back(std::chrono::steady_clock::now());
    }
    changed_.notify_all();
    server_.wait_or_stop(std::chrono::minutes(10));
    res.status = 503;
  });
}

std::vector<std::chrono::steady_clock::time_point> StandinService::stalled_arrivals() const {
  std::lock_guard lock(mutex_);
  return stalled_;
}

void StandinService::serve_build(std::filesystem::path tree) {
  static constexpr std::string_view kPrefix = "/build";
  server_.route("GET", "/build/.*",
                [this, tree](const httplib::Request& req, httplib::Response& res) {
                  // Only paths under /build/files/ can be held; the rest of the tree is served
                  // even during a hold.
                  if (req.path.starts_with("/build/files/")) {
                    std::unique_lock lock(mutex_);
                    if (holding_build_) {
                      // Counts requests that have arrived during this hold and does not go down on
                      // release, so a test can wait for a total.
                      ++held_build_requests_;
                      changed_.notify_all();
                      changed_.wait(lock, [this] { return !holding_build_ || stopping_; });
                    }
                  }
                  // The lock ended with the block above, so files are served without blocking
                  // other handlers.
                  server_.serve_tree(tree, req.path.substr(kPrefix.size()), req, res);
                });
}

void StandinService::hold_build_files() {
  std::lock_guard lock(mutex_);
  holding_build_ = true;
  // Each hold starts its count afresh, so requests from an earlier one do not satisfy
  // wait_for_held_build_requests.
  held_build_requests_ = 0;
}

void StandinService::release_build_files() {
  {
    std::lock_guard lock(mutex_);
    holding_build_ = false;
  }
  changed_.notify_all();
}

void StandinService::set_launcher_release(const std::string& channel,
                                          std::optional<base::json::Value> record) {
  std::lock_guard lock(mutex_);
  if (record) {
    // Replaces an earlier record for the channel; passing none removes it, and the channel then
    // answers 204.
    releases_[channel] = std::move(*record);
  } else {
    releases_.erase(channel);
  }
}

void StandinService::set_launcher_version_status(int status) {
  std::lock_guard lock(mutex_);
  version_status_ = status;
}

void StandinService::hold_launcher_version() {
  std::lock_guard lock(mutex_);
  holding_version_ = true;
}

void StandinService::release_launcher_version() {
  {
    std::lock_guard lock(mutex_);
    holding_version_ = false;
  }
  changed_.notify_all();
}

bool StandinService::wait_for_held_build_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kLongWait, [&] { return held_build_requests_ >= count; });
}

std::size_t StandinService::most_version_requests_at_once() const {
  std::lock_guard lock(mutex_);
  return version_requests_most_;
}

void StandinService::serve_download(const std::string& path, Download download) {
  // The handler and the content providers share one copy of the bytes, which stays alive for as
  // long as a response is still sending it.
  auto shared = std::make_shared<const Download>(std::move(download));
  server_.route("GET", path, [this, shared](const httplib::Request&, httplib::Response& res) {
    {
      std::unique_lock lock(mutex_);
      // The hold comes before any part of the response is set up, so a held client has not even
      // received headers.
      changed_.wait(lock, [this] { return !holding_downloads_ || stopping_; });
    }
    const std::size_t size = shared->bytes.size();
    const std::size_t pieces = std::max<std::size_t>(shared->pieces, 1);
    // Rounded up, so that the bytes fit in the requested number of pieces: 10 bytes in 3 pieces
    // gives 4, sent as 4, 4 and 2. The lower bounds of 1 keep both divisors from being zero.
    const std::size_t piece = std::max<std::size_t>((size + pieces - 1) / pieces, 1);
    // Sends what is left of the piece that `offset` falls in, pausing before every piece but
    // the first.
    auto send = [this, shared, piece](std::size_t offset, httplib::DataSink& sink) {
      // Returning false breaks off the transfer when the server stops during a pause.
      if (offset > 0 && shared->gap.count() > 0 && server_.wait_or_stop(shared->gap)) {
        return false;
      }
      // Ends at the next piece boundary, wherever the offset lies: with a piece of 4 and 10 bytes,
      // offset 5 sends up to 8 and offset 8 up to 10.
      const std::size_t end = std::min(shared->bytes.size(), (offset / piece + 1) * piece);
      return sink.write(shared->bytes.data() + offset, end - offset);
    };
    if (shared->announce_length) {
      res.set_content_provider(size, "application/octet-stream",
                               [send](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return send(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/octet-stream",
                                       [send, size](std::size_t offset, httplib::DataSink& sink) {
                                         // Without an announced length, the client learns of the
                                         // end only from done().
                                         if (offset >= size) {
                                           sink.done();
                                           return true;
                                         }
                                         return send(offset, sink);
                                       });
    }
  });
}

void StandinService::hold_downloads() {
  std::lock_guard lock(mutex_);
  holding_downloads_ = true;
}

void StandinService::release_downloads() {
  {
    std::lock_guard lock(mutex_);
    holding_downloads_ = false;
  }
  changed_.notify_all();
}

// Compares the exact path over all requests logged so far, whatever their method.
std::size_t StandinService::request_count(const std::string& path) const {
  const auto requests = server_.requests();
  return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(),
                                                [&](const auto& r) { return r.path == path; }));
}

bool StandinService::wait_for_requests(const std::string& path, std::size_t count) const {
  const auto deadline = std::chrono::steady_clock::now() + kLongWait;
  // The request log belongs to server_ and has no tie to changed_, so this looks again every 2 ms
  // instead of waiting for a notification.
  while (request_count(path) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace test
