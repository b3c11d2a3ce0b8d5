/*
 * Converts the settings record to and from JSON and guards the one current copy. At start,
 * read_file and parse turn the file into a record, falling back to defaults as a whole, and that
 * record seeds the Store. Each later change goes through Store::update, which copies, changes,
 * writes and then publishes under a single lock. to_json and decode_fields must name the same
 * keys, or a saved value would not come back on the next read.
 */
#include "src/shell/settings.h"

#include <array>

#include "client/base/mutex.h"
#include "client/base/text.h"
#include "client/release/src/fsutil.h"

namespace settings {

using base::json::EnumText;
using base::json::Value;

namespace {

// Besides the settings file, these texts end up in the channel manifest's URL that the diagnostics
// probe.
constexpr std::array<EnumText<Channel>, 2> kChannels{{
    {Channel::stable, "stable"},
    {Channel::beta, "beta"},
}};
constexpr std::array<EnumText<GameChoice>, 3> kGameChoices{{
    {GameChoice::automatic, "auto"},
    {GameChoice::steam, "steam"},
    {GameChoice::build, "build"},
}};

// An absent text is written as null instead of being left out, so the set of keys stays the same.
Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(nullptr);
}

}  // namespace

std::span<const EnumText<Channel>> enum_texts(Channel) {
  return kChannels;
}
std::span<const EnumText<GameChoice>> enum_texts(GameChoice) {
  return kGameChoices;
}

Value to_json(const Settings& s) {
  Value out = Value::object();
  out["telemetry"] = s.telemetry;
  out["close_to_tray"] = s.close_to_tray;
  out["message_alerts"] = s.message_alerts;
  out["channel"] = base::json::enum_text(s.channel);
  out["game"] = base::json::enum_text(s.game);
  out["last_server_id"] = optional_text(s.last_server_id);
  out["build_dir"] = optional_text(s.build_dir);
  out["download_limit_mbps"] = s.download_limit_mbps;
  out["build_full_check_at"] = s.build_full_check_at;
  out["play_choice_done"] = s.play_choice_done;
  out["stretch_aspect"] = s.stretch_aspect;
  out["launch_custom"] = s.launch_custom;
  out["launch_freq"] = s.launch_freq;
  out["build_resolution_pending"] = s.build_resolution_pending;
  out["nick_guest_tag"] = s.nick_guest_tag;
  out["nick_last_auto"] = optional_text(s.nick_last_auto);
  return out;
}

std::string to_file_text(const Settings& s) {
  // Every text in the record is UTF-8 (decoded JSON, or made so by set_build_dir); replacing
  // keeps the writer from throwing all the same.
  return to_json(s).dump(2, ' ', false, Value::error_handler_t::replace);
}

Settings parse(std::string_view bytes) {
  // When a key is repeated, the last value counts: telemetry true followed by telemetry false
  // reads as false.
  auto value = base::json::parse(bytes, base::json::Repeated::last_wins);
  if (!value || !value->is_object()) return Settings{};
  // Filled in before decoding because the struct's own defaults are the opposite. An existing file
  // holding {} therefore gives pending false and play_choice_done true, while a missing file gives
  // true and false.
  if (!value->contains("build_resolution_pending")) (*value)["build_resolution_pending"] = false;
  if (!value->contains("play_choice_done")) (*value)["play_choice_done"] = true;
  auto record = base::json::decode<Settings>(*value);
  // A record that fails to decode is dropped whole; the fields read before the failure are not
  // kept.
  if (!record) return Settings{};
  return std::move(record).value();
}

Settings read_file(const fs::path& path) {
  auto bytes = release::fsutil::read_regular_file(path, kMaxFileSize);
  if (!bytes) return Settings{};
  return parse(*bytes);
}

Store::Store(fs::path path, Settings initial)
    : path_(std::move(path)), current_(std::move(initial)) {}

Settings Store::get() const {
  base::MutexLock lock(mutex_);
  return current_;
}

base::Result<void> Store::update(const std::function<void(Settings&)>& change) {
  base::MutexLock lock(mutex_);
  Settings next = current_;
  // Runs with mutex_ held, so the callback must not call get or update on this store. It works on
  // a copy, so current_ is untouched if it throws.
  change(next);
  // The player may keep the file elsewhere behind a link (a dotfiles manager): write through it.
  if (auto written =
          release::fsutil::write_atomic(path_, to_file_text(next), release::fsutil::Links::follow);
      !written) {
    return base::Error(written.error().text());
  }
  current_ = std::move(next);
  return base::ok();
}

// Counterpart of reset_resolution, which turns the same flag on. Both write the file even when the
// flag already has the wanted value.
base::Result<void> Store::clear_resolution_pending() {
  return update([](Settings& s) { s.build_resolution_pending = false; });
}

base::Result<void> Store::reset_resolution() {
  return update([](Settings& s) { s.build_resolution_pending = true; });
}

base::Result<void> Store::set_build_dir(const fs::path& folder) {
  std::string text = base::to_utf8_lossy(folder.string());
  // Capturing the text by reference is enough, because update runs the callback before it returns.
  return update([&text](Settings& s) { s.build_dir = text; });
}

}  // namespace settings

// Lives at global scope like Settings, where argument-dependent lookup finds it. A key that is
// absent leaves the field at its struct default, and reject_unknown is not requested here, unlike
// for SettingsPatch.
void decode_fields(base::json::ObjectReader& r, Settings& s) {
  r.optional("telemetry", s.telemetry)
      .optional("close_to_tray", s.close_to_tray)
      .optional("message_alerts", s.message_alerts)
      .optional("channel", s.channel)
      .optional("game", s.game)
      .optional("last_server_id", s.last_server_id)
      .optional("build_dir", s.build_dir)
      .optional("download_limit_mbps", s.download_limit_mbps)
      .optional("build_full_check_at", s.build_full_check_at)
      .optional("play_choice_done", s.play_choice_done)
      .optional("stretch_aspect", s.stretch_aspect)
      .optional("launch_custom", s.launch_custom)
      .optional("launch_freq", s.launch_freq)
      .optional("build_resolution_pending", s.build_resolution_pending)
      .optional("nick_guest_tag", s.nick_guest_tag)
      .optional("nick_last_auto", s.nick_last_auto);
}
