/*
 * Runs the probe as a child process and sorts the single stream of JSON lines it prints into
 * answers, matched by id, and observations, kept in a queue. Both request() and next() pull lines
 * through read(): request() queues the observations it meets on the way to its answer, and next()
 * searches that queue before it reads on. The constructor's order matters: environment, session
 * bus, process, then the wait for the loaded event. The destructor closes the input and waits for
 * the exit.
 */
#include "tests/frame/launcher_probe.h"

#include <cstdlib>

#include <gtest/gtest.h>

namespace test {

std::map<std::string, std::string> PlayerHome::env() const {
  std::filesystem::create_directories(runtime());
  // The XDG rules want the run-time folder open to its owner alone (mode 0700), whatever the umask
  // left.
  std::filesystem::permissions(runtime(), std::filesystem::perms::owner_all);
  return {{"HOME", root().string()},
          {"XDG_CONFIG_HOME", config().string()},
          {"XDG_DATA_HOME", data().string()},
          {"XDG_CACHE_HOME", (dir_ / "cache").string()},
          {"XDG_RUNTIME_DIR", runtime().string()}};
}

std::filesystem::path artifacts_dir() {
  const char* chosen = std::getenv("BRENVO_ARTIFACTS");
  std::filesystem::path dir = chosen != nullptr && *chosen != '\0'
                                  ? std::filesystem::path(chosen)
                                  : std::filesystem::path(BRENVO_SOURCE_DIR) / "build/artifacts";
  std::filesystem::create_directories(dir);
  return dir;
}

LauncherProbe::LauncherProbe(const PlayerHome& home, const VirtualDisplay& display,
                             std::vector<std::string> args) {
  auto env = home.env();
  env["DISPLAY"] = display.name();
  // GTK and WebKit keep what they allocate once for the life of the process.
  env["LSAN_OPTIONS"] = "suppressions=" BRENVO_SOURCE_DIR "/tests/frame/lsan.supp";
  // The bus gets the home's plain variables, without the two set above. It has to stand before the
  // process starts, as its address goes into that environment.
  bus_ = std::make_unique<SessionBus>(home.env());
  env["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  process_ = std::make_unique<LineProcess>(BRENVO_PROBE_PATH, args, env);
  loaded_ = next([](const Json& line) { return line.value("event", "") == "loaded"; },
                 std::chrono::seconds(30))
                .has_value();
  EXPECT_TRUE(loaded_) << "the page did not load\n" << error_output();
}

LauncherProbe::~LauncherProbe() {
  if (!finish(std::chrono::seconds(10))) ADD_FAILURE() << "the probe did not end";
}

std::optional<Json> LauncherProbe::read(std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        deadline - std::chrono::steady_clock::now());
    // The cast drops fractions, so 0.9 s left would become a wait of 0; hence the floor of one
    // second.
    auto line = process_->read_line(std::max(left, std::chrono::seconds(1)));
    if (!line) return std::nullopt;
    // The session's helpers (the accessibility registry) write to the same output.
    Json value = Json::parse(*line, nullptr, false);
    // Parsing without exceptions yields a discarded value for text that is not JSON; that is no
    // object either, so such lines are skipped.
    if (value.is_object()) return value;
  }
}

Json LauncherProbe::request(Json request) {
  const int id = next_id_++;
  request["id"] = id;
  process_->send(request.dump());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = read(std::chrono::seconds(20));
    if (!line) break;
    if (line->is_object() && line->contains("id")) {
      // Any other id belongs to an earlier request whose answer came too late; that line is
      // dropped.
      if (line->at("id") == id) return *line;
      continue;
    }
    observed_.push_back(std::move(*line));
  }
  return Json{{"err", "no answer"}};
}

Json LauncherProbe::js(const std::string& body) {
  Json answer = request({{"js", body}});
  EXPECT_TRUE(answer.contains("ok")) << body << "\n" << answer.dump();
  return answer.value("ok", Json(nullptr));
}

std::string LauncherProbe::js_error(const std::string& body) {
  Json answer = request({{"js", body}});
  // The error is dumped as JSON, so a text comes back inside its quotation marks.
  return answer.contains("err") ? answer["err"].dump() : "";
}

Json LauncherProbe::probe(const std::string& name, Json fields) {
  fields["probe"] = name;
  Json answer = request(std::move(fields));
  EXPECT_TRUE(answer.contains("ok")) << name << ": " << answer.dump();
  return answer.value("ok", Json(nullptr));
}

std::optional<Json> LauncherProbe::next(const std::function<bool(const Json&)>& match,
                                        std::chrono::seconds limit) {
  // Oldest first, so observations that satisfy the same match are handed out in the order they
  // came.
  for (auto it = observed_.begin(); it != observed_.end(); ++it) {
    if (match(*it)) {
      Json line = std::move(*it);
      observed_.erase(it);
      return line;
    }
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        deadline - std::chrono::steady_clock::now());
    // Whole seconds again: less than one left counts as time up.
    if (left.count() <= 0) return std::nullopt;
    auto line = read(left);
    if (!line) return std::nullopt;
    if (match(*line)) return line;
    observed_.push_back(std::move(*line));
  }
}

std::optional<Json> LauncherProbe::next_page_report(std::chrono::seconds limit) {
  auto line = next([](const Json& l) { return l.is_object() && l.contains("page"); }, limit);
  if (!line) return std::nullopt;
  return line->at("page");
}

std::optional<int> LauncherProbe::finish(std::chrono::seconds limit) {
  // The end of its input is what makes the probe leave its event loop.
  process_->close_input();
  return process_->wait_for(limit);
}

std::optional<int> LauncherProbe::exited(std::chrono::seconds limit) {
  return process_->wait_for(limit);
}

}  // namespace test
