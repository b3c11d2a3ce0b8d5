#pragma once

// The page's settings commands: get_settings, set_settings and reset_resolution.

#include <cstdint>
#include <optional>
#include <string>

#include "client/base/json.h"
#include "src/shell/alerts.h"
#include "src/shell/commands.h"
#include "src/shell/settings.h"
#include "src/shell/telemetry.h"

// The part of the settings the page may change; an absent or null field changes nothing. Any
// other key (the fields only the launcher itself sets) is refused.
struct SettingsPatch {
  std::optional<bool> telemetry;
  std::optional<bool> close_to_tray;
  std::optional<bool> message_alerts;
  std::optional<settings::Channel> channel;
  std::optional<settings::GameChoice> game;
  std::optional<std::uint32_t> download_limit_mbps;
  std::optional<bool> play_choice_done;
  std::optional<bool> stretch_aspect;
  std::optional<std::string> launch_custom;
  std::optional<std::uint32_t> launch_freq;
};

void decode_fields(base::json::ObjectReader& reader, SettingsPatch& patch);

namespace settings {

// Copies the patch's present fields into the record.
void apply(const SettingsPatch& patch, Settings& settings);

// set_settings also switches telemetry on or off, and wakes the unread poller when the patch
// names message_alerts.
void register_commands(commands::Registry& registry, Store& settings,
                       telemetry::Telemetry& telemetry, alerts::Alerts& alerts);

}  // namespace settings
