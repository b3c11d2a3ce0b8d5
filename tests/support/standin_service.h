#pragma once

// A local stand-in of the community service on loopback, on top of test::HttpServer: the API
// under "/v1" and the build file server under "/build" of one address. Each feature that talks
// to the service grows it; a tool can wrap it for a demo run.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client/base/json.h"
#include "tests/support/http_server.h"

namespace test {

class StandinService {
 public:
  // On a free port of 127.0.0.1, or on `port`.
  explicit StandinService(int port = 0);
  ~StandinService();
  StandinService(const StandinService&) = delete;
  StandinService& operator=(const StandinService&) = delete;

  // "http://127.0.0.1:{port}"
  std::string url() const { return server_.url(); }
  // url() + "/v1"
  std::string api_base() const { return url() + "/v1"; }
  HttpServer& server() { return server_; }

  // The telemetry sink, POST /v1/launcher/telemetry: every batch body received, refused ones
  // included, in arrival order (a body that is not JSON is kept as a string).
  std::vector<base::json::Value> telemetry_batches() const;
  // The status the sink answers from now on (200 at first).
  void set_telemetry_status(int status);
  // While held, batches that arrive wait for release_telemetry() before they are answered.
  void hold_telemetry();
  void release_telemetry();
  // Blocks until `count` batches have arrived (a generous real-time bound; false then).
  bool wait_for_telemetry_batches(std::size_t count) const;

  // GET and HEAD of `path` answer `status` with an empty body.
  void answer(const std::string& path, int status);
  // GET and HEAD of `path` go through `hops` redirects (302, each to `path` again with the
  // query "?hop=N") and then answer `final_status`.
  void redirect_chain(const std::string& path, int hops, int final_status = 200);
  // GET and HEAD of `path` answer 302 to `location`, whatever it names.
  void redirect_to(const std::string& path, const std::string& location);
  // GET and HEAD of `path` never answer while the service runs.
  void stall(const std::string& path);
  // When each stalled request arrived, in arrival order.
  std::vector<std::chrono::steady_clock::time_point> stalled_arrivals() const;

  // The build file server: GET and HEAD under "/build/" answer from the folder `tree` (the root
  // of a test::BuildTree), with the faults set on server().
  void serve_build(std::filesystem::path tree);
  // While held, requests for blobs ("/build/files/...") wait for release_build_files() before
  // they are answered; the channel manifests still answer at once.
  void hold_build_files();
  void release_build_files();
  // Blocks until `count` blob requests have arrived while held (a generous real-time bound;
  // false then).
  bool wait_for_held_build_requests(std::size_t count) const;

  // The launcher's release record of a channel ("stable", "beta"), answered by
  // GET /v1/launcher/version?channel={channel}&updater=1 with 200; a channel without one (at
  // first, or after none) answers 204.
  void set_launcher_release(const std::string& channel, std::optional<base::json::Value> record);
  // The version route answers `status` with an empty body instead; 0 goes back to the records.
  void set_launcher_version_status(int status);
  // While held, version requests wait for release_launcher_version() before they are answered.
  void hold_launcher_version();
  void release_launcher_version();
  // The most version requests that were being answered at one time.
  std::size_t most_version_requests_at_once() const;

  // An installer (or any file) that GET of its path answers.
  struct Download {
    std::string bytes;
    bool announce_length = true;       // false: chunked, without Content-Length
    std::size_t pieces = 1;            // sent in this many pieces...
    std::chrono::milliseconds gap{0};  // ...with this pause before each piece after the first
  };
  void serve_download(const std::string& path, Download download);
  // While held, download requests wait for release_downloads() before anything is sent.
  void hold_downloads();
  void release_downloads();

  // Blocks until `count` requests of `path` have arrived (a generous real-time bound; false
  // then).
  bool wait_for_requests(const std::string& path, std::size_t count) const;
  // How many requests of `path` have arrived.
  std::size_t request_count(const std::string& path) const;

 private:
  HttpServer server_;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool holding_ = false;
  bool holding_version_ = false;
  bool holding_downloads_ = false;
  int version_status_ = 0;
  std::size_t version_requests_now_ = 0;
  std::size_t version_requests_most_ = 0;
  std::map<std::string, base::json::Value> releases_;
  int telemetry_status_ = 200;
  std::vector<base::json::Value> batches_;
  std::vector<std::chrono::steady_clock::time_point> stalled_;
  bool holding_build_ = false;
  std::size_t held_build_requests_ = 0;
};

}  // namespace test
