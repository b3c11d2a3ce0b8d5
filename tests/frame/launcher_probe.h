#pragma once

// Drives brenvo-launcher-probe (the launcher with a test driver) for the frame's tests: a
// private home, a private X server and a session bus of its own (which takes the desktop
// services it started with it when it ends), requests and observations in JSON lines (see
// probe/probe_main.cpp).

#include <chrono>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/line_process.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/virtual_display.h"

namespace test {

// Values as the probe reports them. WebKit hands a page's object back to the probe without its
// key order, so comparisons here ignore the order of keys.
using Json = nlohmann::json;

// The folders of one player: home, XDG data, configuration, cache and run-time folders.
class PlayerHome {
 public:
  std::map<std::string, std::string> env() const;
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path data() const { return dir_ / "data"; }
  std::filesystem::path runtime() const { return dir_ / "run"; }
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Where the tests leave pictures for people to look at: $BRENVO_ARTIFACTS, else build/artifacts.
std::filesystem::path artifacts_dir();

class LauncherProbe {
 public:
  // Starts the probe with `args` after its path and waits until the page has loaded.
  LauncherProbe(const PlayerHome& home, const VirtualDisplay& display,
                std::vector<std::string> args = {});
  ~LauncherProbe();

  // True once the page finished loading (the constructor waits for it).
  bool loaded() const { return loaded_; }

  // Sends one request and answers its answer line ({"id", "ok"} or {"id", "err"}); a line
  // {"err": "no answer"} when none came in time.
  Json request(Json request);
  // Runs the body of an async function in the page and answers its value; fails the test on an
  // error.
  Json js(const std::string& body);
  // The same, answering the error text (empty when it succeeded).
  std::string js_error(const std::string& body);
  Json probe(const std::string& name, Json fields = Json::object());

  // The first observation line (an event or a page report) not yet taken that satisfies
  // `match`; the others stay for later. None when no such line came within `limit`.
  std::optional<Json> next(const std::function<bool(const Json&)>& match,
                           std::chrono::seconds limit = std::chrono::seconds(10));
  // The first page report ({"page": value}) not yet taken: its value.
  std::optional<Json> next_page_report(std::chrono::seconds limit = std::chrono::seconds(10));

  // Ends its input and waits for the exit; the exit code, or none when it did not end in time.
  std::optional<int> finish(std::chrono::seconds limit = std::chrono::seconds(15));
  // Waits for an exit of its own accord.
  std::optional<int> exited(std::chrono::seconds limit = std::chrono::seconds(15));

  std::string error_output() const { return process_->error_output(); }

 private:
  std::optional<Json> read(std::chrono::seconds limit);

  std::unique_ptr<SessionBus> bus_;
  std::unique_ptr<LineProcess> process_;
  std::deque<Json> observed_;
  int next_id_ = 1;
  bool loaded_ = false;
};

}  // namespace test
