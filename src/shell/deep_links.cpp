/*
 * Cleans a start argument into a URL, checks it as a connect link and hands its server id to the
 * page. start_link fixes only the outer text and the scheme's case; handle_deep_link then applies
 * the strict test of parse_connect_link, whose prefix match is case-sensitive. A scheme typed in
 * capitals therefore passes only after start_link. The id waits in PendingLink, shared under its
 * mutex by the handler and the take_pending_link command.
 */
#include "src/shell/deep_links.h"

#include "client/base/text.h"

namespace deep_links {

using base::json::Value;

void PendingLink::put(std::string id) {
  base::MutexLock lock(mutex_);
  id_ = std::move(id);
}

std::optional<std::string> PendingLink::take() {
  base::MutexLock lock(mutex_);
  // Reading and clearing happen under one lock, so two concurrent callers cannot both receive the
  // same id.
  return std::exchange(id_, std::nullopt);
}

namespace {

constexpr std::string_view kScheme = "brenvo://";
constexpr std::string_view kConnect = "connect/";
constexpr std::size_t kIdLength = 36;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool is_server_id(std::string_view id) {
  if (id.size() != kIdLength) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    // The hyphens follow groups of 8, 4, 4 and 4 digits: 8, then 8+1+4=13, 18 and 23, which leaves
    // 24 to 35 for the last twelve.
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen_place ? id[i] != '-' : !is_hex_digit(id[i])) return false;
  }
  return true;
}

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a URL parser keeps of an argument before it reads it: no leading or trailing C0
// controls and blanks, no tabs or line breaks anywhere.
std::string url_input(std::string_view text) {
  // Without the cast, a UTF-8 byte of 0x80 or more would be negative where char is signed, and
  // would be trimmed as a control.
  const auto is_c0_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

// The URL's scheme in lower case, or none when the text does not start with one.
std::optional<std::string> url_scheme(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text[0])) {
    return std::nullopt;
  }
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
      return std::nullopt;
    }
  }
  return base::ascii_lower(text.substr(0, colon));
}

}  // namespace

std::optional<std::string> parse_connect_link(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  // "connect/" has 8 characters and the id 36, so exactly 44 must remain once trailing slashes are
  // gone.
  if (rest.size() != kConnect.size() + kIdLength || !rest.starts_with(kConnect)) {
    return std::nullopt;
  }
  const std::string_view id = rest.substr(kConnect.size());
  if (!is_server_id(id)) return std::nullopt;
  return base::ascii_lower(id);
}

std::optional<std::string> start_link(const std::vector<std::string>& args) {
  if (args.size() != 2) return std::nullopt;
  std::string url = url_input(args[1]);
  const auto scheme = url_scheme(url);
  // An empty optional never equals a text, so scheme holds a value from here on.
  if (scheme != "brenvo") return std::nullopt;
  url.replace(0, scheme->size(), *scheme);
  return url;
}

void handle_deep_link(const Services& services, std::string_view link) {
  const auto id = parse_connect_link(link);
  if (!id) {
    services.telemetry.track(telemetry::EventType::error, std::nullopt, "bad_deep_link",
                             std::nullopt);
    return;
  }
  services.window.show();
  // Stored before the event goes out, so a page that answers the event with take_pending_link
  // already finds the id.
  services.pending.put(*id);
  (void)services.events.emit(events::kDeepLink, *id);
}

void register_commands(commands::Registry& registry, PendingLink& pending) {
  registry.add_sync("take_pending_link", [&pending](const commands::Args&) -> base::Result<Value> {
    if (auto id = pending.take()) return Value(std::move(*id));
    return Value(nullptr);
  });
}

}  // namespace deep_links
