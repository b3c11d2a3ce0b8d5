#pragma once

// Usage telemetry: events queued in memory while the player allows it, sent in batches to the
// service by one background task. Nothing is written to disk; a queue that cannot be sent is
// bounded, so an unreachable service cannot grow memory.
//
//   telemetry.track(telemetry::EventType::play_click, server_id, "build", std::nullopt);
//   auto id = telemetry.start_operation("stable", "install");   // while the setting is on
//   ... telemetry.finish_operation(id, ok);
//
// Callers run on any thread (sync commands, the window, runtime tasks); every call is short and
// never waits on the network. A message is an error text for the service's eyes: never put a
// token, a password or a game's argument list into one. Messages are scrubbed of the usual
// secret forms all the same (scrub_secrets).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/json.h"
#include "client/base/mutex.h"
#include "client/base/result.h"
#include "src/net/http.h"
#include "src/runtime/asio.h"
#include "src/runtime/clock.h"
#include "src/shell/commands.h"
#include "src/shell/settings.h"

namespace telemetry {

// The fixed catalogue of event types; no other type is ever sent.
enum class EventType {
  app_start,
  play_click,
  play_handoff,
  play_connected,
  operation,
  update_error,
  steam_favorite,
  error,
};
std::span<const base::json::EnumText<EventType>> enum_texts(EventType);

struct Event {
  EventType type = EventType::error;
  std::string at;  // UTC time of queuing, "2024-01-01T00:00:00Z"
  std::optional<std::string> server_id;
  std::optional<std::string> code;     // at most 64 of [a-z0-9-._]
  std::optional<std::string> message;  // at most 500 characters

  bool operator==(const Event&) const = default;
};

// The event as the service takes it: absent fields are left out, never null.
base::json::Value to_json(const Event& event);

inline constexpr std::size_t kQueueLimit = 200;
inline constexpr std::size_t kBatchLimit = 50;
inline constexpr std::size_t kCodeLimit = 64;
inline constexpr std::size_t kMessageLimit = 500;
// A pending "connect" older than this many whole seconds is dropped without a record.
inline constexpr std::chrono::seconds kConnectFreshness{299};

// Whole seconds since 1970 as "{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z"; before 1970 counts as 0.
std::string format_utc(std::chrono::system_clock::time_point at);
// Letters to lower case, only a-z 0-9 "-" "." "_" kept, at most 64 of them (may become empty).
std::string clean_code(std::string_view code);
// Valid UTF-8 (bad bytes replaced), secrets scrubbed, at most 500 characters.
std::string clean_message(std::string_view message);
// `text` with the values of the usual secret forms replaced by "***": credentials in URLs,
// bearer tokens, the credential of an authorisation header (after its scheme, "Basic ***"),
// the values of token, secret, password, API key and session id keys (any letter case, in
// snake_case, camelCase or header form, as key=value, key: value and quoted members), OAuth
// codes (code=… and "code": "…"), and the game's "+password" argument.
std::string scrub_secrets(std::string_view text);

class Telemetry {
 public:
  using RandomBytes = std::function<base::Result<std::string>(std::size_t count)>;

  // `endpoint` is the API base followed by "/launcher/telemetry". Starts enabled and empty.
  Telemetry(std::string endpoint, std::string launcher_version, http::Client client,
            runtime::Clock& clock, RandomBytes random = base_random_bytes());
  Telemetry(const Telemetry&) = delete;
  Telemetry& operator=(const Telemetry&) = delete;

  // Queues one event (nothing while switched off); the oldest goes when 200 are queued.
  void track(EventType type, std::optional<std::string> server_id, std::optional<std::string> code,
             std::optional<std::string> message);

  // Records "{channel}.{name}.{24 hex digits}.start" and answers that id, also while switched
  // off; none when the random source fails (nothing is recorded then).
  std::optional<std::string> start_operation(std::string_view channel, std::string_view name);
  // Records "{id}.ok" or "{id}.failed"; nothing without an id.
  void finish_operation(const std::optional<std::string>& id, bool ok);

  // Switching off empties the queue and the pending connect, and makes a batch in flight
  // unable to come back.
  void set_enabled(bool enabled);

  // The one pending "connect" operation of the play flow: set (replacing any without a
  // record, or emptied without an id), failed, or completed when the game reached the server.
  void begin_connect(std::string server_id, std::optional<std::string> operation);
  void fail_connect(const std::optional<std::string>& operation);
  void complete_connect(std::string_view server_id);

  // One cycle of the sender: sends the oldest 50 queued events. A 2xx or 4xx answer ends them;
  // no answer or any other status puts them back in front of newer ones.
  asio::awaitable<void> flush();

  // A copy of the queue, oldest first.
  std::vector<Event> queued() const;

  static RandomBytes base_random_bytes();

 private:
  struct PendingConnect {
    std::string server_id;
    std::string operation;
    runtime::Clock::time_point started;
  };

  void put_back(std::vector<Event> batch, std::uint64_t generation);

  const std::string endpoint_;
  const std::string launcher_version_;
  const http::Client client_;
  runtime::Clock& clock_;
  const RandomBytes random_;

  // Taken after connect_mutex_ when both are needed.
  mutable base::Mutex queue_mutex_;
  std::deque<Event> events_ GUARDED_BY(queue_mutex_);
  std::uint64_t generation_ GUARDED_BY(queue_mutex_) = 0;  // moves on at every switch-off
  bool disabled_ GUARDED_BY(queue_mutex_) = false;

  base::Mutex connect_mutex_ ACQUIRED_BEFORE(queue_mutex_);
  std::optional<PendingConnect> pending_connect_ GUARDED_BY(connect_mutex_);
};

// The background sender: first after 60 s, then every 300 s; while the setting is off it
// switches telemetry off instead of sending.
asio::awaitable<void> sender_loop(runtime::Clock& clock, const settings::Store& settings,
                                  Telemetry& telemetry);

// report_error.
void register_commands(commands::Registry& registry, Telemetry& telemetry);

}  // namespace telemetry
