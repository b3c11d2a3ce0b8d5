#pragma once

// The headless frame: the application driven by JSON lines instead of a window.
//
//   in, one call a line:  {"id": <number>, "cmd": "<command name>", "args": {<arguments>}}
//   out, one line each:   {"id": <number>, "ok": <result>}
//                         {"id": <number>, "err": <failure value>}
//                         {"event": "<name>", "payload": <payload>}
//
// Output is compact UTF-8 JSON and nothing else; diagnostics go to standard error. A line that
// is not such a call, or longer than kMaxCallLine, is answered
// {"id": null, "err": "malformed call: <reason>"} and reading goes on. At the end of the input
// the calls still running are answered before serve() returns.

#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/json.h"
#include "client/base/mutex.h"
#include "client/base/result.h"
#include "src/platform/folder_dialog.h"
#include "src/shell/app_config.h"
#include "src/shell/commands.h"
#include "src/shell/events.h"

namespace frame {

// Writes whole lines to one stream from any thread, each flushed at once.
class LineWriter final : public events::Sink {
 public:
  explicit LineWriter(std::ostream& out) : out_(&out) {}

  void write(const base::json::Value& line);
  base::Result<void> emit(std::string_view event, const base::json::Value& payload) override;

 private:
  base::Mutex mutex_;
  std::ostream* const out_ PT_GUARDED_BY(mutex_);
};

// The longest line a call may take, without its "\n"; a longer one is answered as malformed.
inline constexpr std::size_t kMaxCallLine = 1024 * 1024;

// Reads calls from `in` until its end and answers them through `out`; returns when every call
// has been answered.
void serve(const commands::Registry& registry, std::istream& in, LineWriter& out);

// The options of brenvo-headless. They exist for tests and tools: the launcher has no way to
// take another service or other keys.
struct HeadlessOptions {
  std::optional<std::string> api_base;
  std::optional<std::filesystem::path> build_key_file;
  std::optional<std::filesystem::path> updater_key_file;
  // What every folder dialog answers, as if the player had chosen it.
  std::optional<std::filesystem::path> pick_folder;
};

base::Result<HeadlessOptions> parse_options(const std::vector<std::string_view>& args);

// The compiled-in configuration with the options' values in place.
base::Result<app::Config> apply_options(app::Config config, const HeadlessOptions& options);

// A frame without a window has no dialog to show: the folder given with --pick-folder stands in
// for the player's choice. Without one, a dialog fails and says how to give it.
class HeadlessFolderDialog final : public platform::FolderDialog {
 public:
  explicit HeadlessFolderDialog(std::optional<std::filesystem::path> answer)
      : answer_(std::move(answer)) {}

  base::Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title) override;

 private:
  std::optional<std::filesystem::path> answer_;
};

}  // namespace frame
