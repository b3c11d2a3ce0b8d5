#include "tests/support/standin_service.h"

namespace test {

namespace {

constexpr std::chrono::seconds kLongWait{20};

}  // namespace

StandinService::StandinService(int port) : server_({}, port) {
  server_.route("POST", "/v1/launcher/telemetry",
                [this](const httplib::Request& req, httplib::Response& res) {
                  std::unique_lock lock(mutex_);
                  auto body = base::json::parse(req.body);
                  batches_.push_back(body.ok() ? *body : base::json::Value(req.body));
                  changed_.notify_all();
                  changed_.wait(lock, [this] { return !holding_ || stopping_; });
                  res.status = telemetry_status_;
                });
}

StandinService::~StandinService() {
  {
    std::lock_guard lock(mutex_);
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
                  if (req.path.starts_with("/build/files/")) {
                    std::unique_lock lock(mutex_);
                    if (holding_build_) {
                      ++held_build_requests_;
                      changed_.notify_all();
                      changed_.wait(lock, [this] { return !holding_build_ || stopping_; });
                    }
                  }
                  server_.serve_tree(tree, req.path.substr(kPrefix.size()), req, res);
                });
}

void StandinService::hold_build_files() {
  std::lock_guard lock(mutex_);
  holding_build_ = true;
  held_build_requests_ = 0;
}

void StandinService::release_build_files() {
  {
    std::lock_guard lock(mutex_);
    holding_build_ = false;
  }
  changed_.notify_all();
}

bool StandinService::wait_for_held_build_requests(std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kLongWait, [&] { return held_build_requests_ >= count; });
}

}  // namespace test
