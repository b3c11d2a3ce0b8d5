#include "src/shell/telemetry.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "client/base/crypto.h"
#include "client/base/mutex.h"
#include "client/base/text.h"

namespace telemetry {

using base::json::Value;

namespace {

// The system the launcher runs on, as the batches name it.
constexpr std::string_view kOsName = "linux";

constexpr std::array<base::json::EnumText<EventType>, 8> kEventTypes{{
    {EventType::app_start, "app_start"},
    {EventType::play_click, "play_click"},
    {EventType::play_handoff, "play_handoff"},
    {EventType::play_connected, "play_connected"},
    {EventType::operation, "operation"},
    {EventType::update_error, "update_error"},
    {EventType::steam_favorite, "steam_favorite"},
    {EventType::error, "error"},
}};

bool is_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_upper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool is_lower_or_digit(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
// The characters of a key in any of its forms: "access_token", "accessToken", "X-Api-Key".
bool is_key_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first `limit` code points of valid UTF-8.
std::string first_code_points(std::string_view text, std::size_t limit) {
  std::size_t pos = 0;
  for (std::size_t count = 0; count < limit && pos < text.size(); ++count) {
    base::next_code_point(text, pos);
  }
  return std::string(text.substr(0, pos));
}

// What a key's value is when the key is secret.
enum class Secret {
  none,
  value,          // the whole value
  credential,     // the value after its scheme word ("Basic", "Bearer"), or the whole value
  quoted_member,  // the whole value, only as a quoted member ("code": "…"), never as "code: 404"
};

// Key names whose values are secrets, in the plain form of a key: lower case, without "_" and
// "-". A key is secret when its plain form is one of them, or, for those marked, ends in one
// as a word of its own ("X-Auth-Token", "db_password", "newPassword"). The OAuth "code" stands
// only for itself: "status_code" and "exitCode" are no secrets.
struct SecretName {
  std::string_view plain;
  Secret secret;
  bool as_last_word;
};
constexpr std::array<SecretName, 12> kSecretNames = {{
    {"token", Secret::value, true},
    {"secret", Secret::value, true},
    {"password", Secret::value, true},
    {"apikey", Secret::value, true},
    {"sessionid", Secret::value, true},
    {"authorization", Secret::credential, true},
    {"accesstoken", Secret::value, false},
    {"refreshtoken", Secret::value, false},
    {"idtoken", Secret::value, false},
    {"clientsecret", Secret::value, false},
    {"codeverifier", Secret::value, false},
    {"code", Secret::quoted_member, false},
}};

// Whether the key's character at `k` begins one of its words: after "_" or "-", or a capital
// after a small letter or a digit ("accessToken"), or the last capital of a run before a small
// letter ("XApiKey").
bool begins_word(std::string_view key, std::size_t k) {
  if (k == 0) return true;
  const char c = key[k];
  const char before = key[k - 1];
  if (before == '_' || before == '-') return true;
  if (!is_upper(c)) return false;
  if (is_lower_or_digit(before)) return true;
  return is_upper(before) && k + 1 < key.size() && key[k + 1] >= 'a' && key[k + 1] <= 'z';
}

Secret secret_of(std::string_view key) {
  std::string plain;
  std::vector<bool> word_starts;
  for (std::size_t k = 0; k < key.size(); ++k) {
    const char c = key[k];
    if (c == '_' || c == '-') continue;
    plain += is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
    word_starts.push_back(begins_word(key, k));
  }
  for (const SecretName& name : kSecretNames) {
    if (plain == name.plain) return name.secret;
    if (name.as_last_word && plain.ends_with(name.plain) &&
        word_starts[plain.size() - name.plain.size()]) {
      return name.secret;
    }
  }
  return Secret::none;
}

// The end of a value written as key=value: up to a separator of a query, a list or a text.
std::size_t parameter_value_end(std::string_view text, std::size_t from) {
  std::size_t end = from;
  while (end < text.size()) {
    const char c = text[end];
    if (is_space(c) || c == '&' || c == '"' || c == '\'' || c == ',' || c == ';' || c == ')') break;
    ++end;
  }
  return end;
}

std::size_t skip_blanks(std::string_view text, std::size_t i) {
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i;
}

// Where a credential begins after its scheme word ("Basic dXNlcjpw"); `from` when there is
// no scheme word followed by a credential.
std::size_t after_scheme(std::string_view text, std::size_t from, std::size_t end) {
  std::size_t i = from;
  while (i < end && is_letter(text[i])) ++i;
  const std::size_t credential = skip_blanks(text, i);
  if (i == from || credential == i || credential >= parameter_value_end(text, credential)) {
    return from;
  }
  return credential;
}

// The value that starts at `from`: quoted ("…" or '…', up to its closing quote) or up to a
// separator. Answers where it begins and ends.
std::pair<std::size_t, std::size_t> value_at(std::string_view text, std::size_t from,
                                             Secret secret) {
  if (from < text.size() && (text[from] == '"' || text[from] == '\'')) {
    const char quote = text[from];
    std::size_t end = from + 1;
    while (end < text.size() && text[end] != quote) end += text[end] == '\\' ? 2 : 1;
    end = std::min(end, text.size());
    const std::size_t begin =
        secret == Secret::credential ? after_scheme(text, from + 1, end) : from + 1;
    return {begin, end};
  }
  const std::size_t begin =
      secret == Secret::credential ? after_scheme(text, from, text.size()) : from;
  return {begin, parameter_value_end(text, begin)};
}

// The value of the secret key that stands at [at, key_end): "key=value", "key: value",
// "key": "value" or 'key': 'value'. Answers where the value begins and ends.
std::optional<std::pair<std::size_t, std::size_t>> secret_value(std::string_view text,
                                                                std::size_t at, std::size_t key_end,
                                                                Secret secret) {
  std::size_t i = key_end;
  if (i < text.size() && text[i] == '=') return value_at(text, i + 1, secret);
  const bool quoted_key = at > 0 && (text[at - 1] == '"' || text[at - 1] == '\'') &&
                          i < text.size() && text[i] == text[at - 1];
  if (quoted_key) ++i;
  i = skip_blanks(text, i);
  if (i >= text.size() || text[i] != ':') return std::nullopt;
  i = skip_blanks(text, i + 1);
  const bool quoted_value = i < text.size() && (text[i] == '"' || text[i] == '\'');
  if (secret == Secret::quoted_member && !(quoted_key && quoted_value)) return std::nullopt;
  return value_at(text, i, secret);
}

// A batch as the service takes it.
Value batch_body(std::string_view launcher_version, const std::vector<Event>& events) {
  Value body = Value::object();
  body["launcher_version"] = launcher_version;
  body["os"] = kOsName;
  Value list = Value::array();
  for (const Event& e : events) list.push_back(to_json(e));
  body["events"] = std::move(list);
  return body;
}

}  // namespace

std::span<const base::json::EnumText<EventType>> enum_texts(EventType) {
  return kEventTypes;
}

Value to_json(const Event& e) {
  Value out = Value::object();
  out["type"] = base::json::enum_text(e.type);
  out["at"] = e.at;
  if (e.server_id) out["server_id"] = *e.server_id;
  if (e.code) out["code"] = *e.code;
  if (e.message) out["message"] = *e.message;
  return out;
}

std::string format_utc(std::chrono::system_clock::time_point at) {
  using namespace std::chrono;
  const auto since_1970 = std::max(floor<seconds>(at.time_since_epoch()), seconds(0));
  const sys_days day = floor<days>(sys_seconds(since_1970));
  const year_month_day date(day);
  const auto in_day = (since_1970 - day.time_since_epoch()).count();
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     in_day / 3600, in_day / 60 % 60, in_day % 60);
}

std::string clean_code(std::string_view code) {
  std::string out;
  for (char c : code) {
    if (out.size() == kCodeLimit) break;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool kept =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    if (kept) out += c;
  }
  return out;
}

std::string clean_message(std::string_view message) {
  // Cut before scrubbing so the scrubber's input stays small, and again after, since a value
  // shorter than "***" grows.
  const std::string bounded = first_code_points(base::to_utf8_lossy(message), kMessageLimit);
  return first_code_points(scrub_secrets(bounded), kMessageLimit);
}

namespace {

// One pass over the text: every secret it finds is replaced by "***".
std::string scrub_once(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // Credentials in a URL: "scheme://user:password@host".
    if (text.compare(i, 3, "://") == 0) {
      std::size_t end = i + 3;
      while (end < text.size() && !is_space(text[end]) &&
             std::string_view("/?#\"'").find(text[end]) == std::string_view::npos) {
        ++end;
      }
      const std::size_t at = text.substr(0, end).rfind('@');
      if (at != std::string_view::npos && at > i + 3) {
        out += "://***@";
        i = at + 1;
        continue;
      }
      out += "://";
      i += 3;
      continue;
    }
    // The game's server password argument: "+password {word}", a word that may hold quoted
    // blanks.
    if (base::starts_with_ascii_nocase(text.substr(i), "+password") && i + 9 < text.size() &&
        is_space(text[i + 9])) {
      out += text.substr(i, 9);
      out += ' ';
      i += 9;
      while (i < text.size() && is_space(text[i])) ++i;
      while (i < text.size() && !is_space(text[i])) {
        if (text[i] != '"') {
          ++i;
          continue;
        }
        const std::size_t close = text.find('"', i + 1);
        i = close == std::string_view::npos ? text.size() : close + 1;
      }
      out += "***";
      continue;
    }
    if (!is_key_char(text[i]) || (i > 0 && is_key_char(text[i - 1]))) {
      out += text[i++];
      continue;
    }
    // A word: "Bearer {token}" of an authorisation header, a secret key with its value, or a
    // word kept whole (so that no part of it is taken for a key).
    if (base::starts_with_ascii_nocase(text.substr(i), "bearer ")) {
      out += text.substr(i, 7);
      i += 7;
      while (i < text.size() && text[i] == ' ') out += text[i++];
      const std::size_t end = parameter_value_end(text, i);
      if (end > i) out += "***";
      i = end;
      continue;
    }
    std::size_t key_end = i;
    while (key_end < text.size() && is_key_char(text[key_end])) ++key_end;
    const Secret secret = secret_of(text.substr(i, key_end - i));
    const auto value =
        secret == Secret::none ? std::nullopt : secret_value(text, i, key_end, secret);
    if (!value) {
      out += text.substr(i, key_end - i);
      i = key_end;
      continue;
    }
    out += text.substr(i, value->first - i);
    if (value->second > value->first) out += "***";
    i = value->second;
  }
  return out;
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
  // A hidden value can move the bounds of what surrounds it (a "/" inside a token's value had
  // ended a URL's authority before an "@"), so a text is scrubbed again until nothing more is
  // found. Each pass that changes the text turns characters into "***", so this ends; the cap
  // only bounds the work.
  std::string out = scrub_once(text);
  for (int pass = 0; pass < 16; ++pass) {
    std::string again = scrub_once(out);
    if (again == out) break;
    out = std::move(again);
  }
  return out;
}

Telemetry::RandomBytes Telemetry::base_random_bytes() {
  return [](std::size_t count) { return base::random_bytes(count); };
}

Telemetry::Telemetry(std::string endpoint, std::string launcher_version, http::Client client,
                     runtime::Clock& clock, RandomBytes random)
    : endpoint_(std::move(endpoint)),
      launcher_version_(std::move(launcher_version)),
      client_(std::move(client)),
      clock_(clock),
      random_(std::move(random)) {}

void Telemetry::track(EventType type, std::optional<std::string> server_id,
                      std::optional<std::string> code, std::optional<std::string> message) {
  base::MutexLock lock(queue_mutex_);
  if (disabled_) return;
  if (events_.size() >= kQueueLimit) events_.pop_front();
  Event e;
  e.type = type;
  e.at = format_utc(clock_.wall_now());
  e.server_id = std::move(server_id);
  if (code) e.code = clean_code(*code);
  if (message) e.message = clean_message(*message);
  events_.push_back(std::move(e));
}

std::optional<std::string> Telemetry::start_operation(std::string_view channel,
                                                      std::string_view name) {
  base::Result<std::string> bytes = random_(12);
  if (!bytes.ok() || bytes->size() != 12) return std::nullopt;
  std::string id = fmt::format("{}.{}.{}", channel, name, base::to_hex(*bytes));
  track(EventType::operation, std::nullopt, id + ".start", std::nullopt);
  return id;
}

void Telemetry::finish_operation(const std::optional<std::string>& id, bool ok) {
  if (!id) return;
  track(EventType::operation, std::nullopt, *id + (ok ? ".ok" : ".failed"), std::nullopt);
}

void Telemetry::set_enabled(bool enabled) {
  base::MutexLock connect_lock(connect_mutex_);
  base::MutexLock queue_lock(queue_mutex_);
  disabled_ = !enabled;
  if (!enabled) {
    events_.clear();
    ++generation_;
    pending_connect_.reset();
  }
}

void Telemetry::begin_connect(std::string server_id, std::optional<std::string> operation) {
  base::MutexLock lock(connect_mutex_);
  if (!operation) {
    pending_connect_.reset();
    return;
  }
  pending_connect_ = PendingConnect{std::move(server_id), std::move(*operation), clock_.now()};
}

void Telemetry::fail_connect(const std::optional<std::string>& operation) {
  base::MutexLock lock(connect_mutex_);
  if (pending_connect_ && operation && pending_connect_->operation == *operation) {
    pending_connect_.reset();
  }
  finish_operation(operation, false);
}

void Telemetry::complete_connect(std::string_view server_id) {
  base::MutexLock lock(connect_mutex_);
  if (!pending_connect_ || pending_connect_->server_id != server_id) return;
  const PendingConnect pending = std::move(*pending_connect_);
  pending_connect_.reset();
  const auto age = std::chrono::floor<std::chrono::seconds>(clock_.now() - pending.started);
  if (age <= kConnectFreshness) finish_operation(pending.operation, true);
}

asio::awaitable<void> Telemetry::flush() {
  std::vector<Event> batch;
  std::uint64_t generation = 0;
  {
    base::MutexLock lock(queue_mutex_);
    const std::size_t count = std::min(events_.size(), kBatchLimit);
    batch.assign(std::make_move_iterator(events_.begin()),
                 std::make_move_iterator(events_.begin() + static_cast<std::ptrdiff_t>(count)));
    events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(count));
    generation = generation_;
  }
  if (batch.empty()) co_return;

  // A named request: GCC 12 corrupts memory with a braced temporary argument of a co_await.
  http::Request request{
      .method = http::Method::post,
      .url = endpoint_,
      .body = http::Body::json(batch_body(launcher_version_, batch)),
  };
  base::Result<http::Response> answer = co_await client_.send(std::move(request));
  const long status = answer.ok() ? answer->status : 0;
  const bool taken = status >= 200 && status <= 299;
  const bool refused = status >= 400 && status <= 499;  // for good: sending again will not help
  if (!taken && !refused) put_back(std::move(batch), generation);
}

void Telemetry::put_back(std::vector<Event> batch, std::uint64_t generation) {
  base::MutexLock lock(queue_mutex_);
  // Switched off meanwhile: the player withdrew these events.
  if (generation != generation_) return;
  std::deque<Event> combined(std::make_move_iterator(batch.begin()),
                             std::make_move_iterator(batch.end()));
  for (Event& e : events_) {
    if (combined.size() == kQueueLimit) break;
    combined.push_back(std::move(e));
  }
  events_ = std::move(combined);
}

std::vector<Event> Telemetry::queued() const {
  base::MutexLock lock(queue_mutex_);
  return std::vector<Event>(events_.begin(), events_.end());
}

asio::awaitable<void> sender_loop(runtime::Clock& clock, const settings::Store& settings,
                                  Telemetry& telemetry) {
  using namespace std::chrono_literals;
  co_await clock.sleep_for(60s);
  while (true) {
    if (settings.get().telemetry) {
      co_await telemetry.flush();
    } else {
      telemetry.set_enabled(false);
    }
    co_await clock.sleep_for(300s);
  }
}

void register_commands(commands::Registry& registry, Telemetry& telemetry) {
  registry.add_sync(
      "report_error", [&telemetry](const commands::Args& args) -> base::Result<Value> {
        ASSIGN_OR_RETURN(std::string code, args.get<std::string>("code"));
        ASSIGN_OR_RETURN(std::optional<std::string> message,
                         args.get<std::optional<std::string>>("message"));
        telemetry.track(EventType::error, std::nullopt, std::move(code), std::move(message));
        return Value(nullptr);
      });
}

}  // namespace telemetry
