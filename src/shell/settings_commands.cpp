/*
 * Lets the page read the settings, change some of them and request a resolution reset.
 * set_settings decodes a patch, applies it inside Store::update, and only after a successful write
 * passes the result on to telemetry and alerts.
 */
#include "src/shell/settings_commands.h"

// Six fields of Settings, such as build_dir and last_server_id, are not offered here, so the page
// cannot set them through this patch.
void decode_fields(base::json::ObjectReader& r, SettingsPatch& p) {
  r.reject_unknown()
      .optional("telemetry", p.telemetry)
      .optional("close_to_tray", p.close_to_tray)
      .optional("message_alerts", p.message_alerts)
      .optional("channel", p.channel)
      .optional("game", p.game)
      .optional("download_limit_mbps", p.download_limit_mbps)
      .optional("play_choice_done", p.play_choice_done)
      .optional("stretch_aspect", p.stretch_aspect)
      .optional("launch_custom", p.launch_custom)
      .optional("launch_freq", p.launch_freq);
}

namespace settings {

using base::json::Value;

namespace {

template <class T>
void copy_present(const std::optional<T>& from, T& to) {
  // Tests presence and not the value, so a patch that sends telemetry as false is still copied.
  if (from) to = *from;
}

}  // namespace

void apply(const SettingsPatch& p, Settings& s) {
  copy_present(p.telemetry, s.telemetry);
  copy_present(p.close_to_tray, s.close_to_tray);
  copy_present(p.message_alerts, s.message_alerts);
  copy_present(p.channel, s.channel);
  copy_present(p.game, s.game);
  copy_present(p.download_limit_mbps, s.download_limit_mbps);
  copy_present(p.play_choice_done, s.play_choice_done);
  copy_present(p.stretch_aspect, s.stretch_aspect);
  copy_present(p.launch_custom, s.launch_custom);
  copy_present(p.launch_freq, s.launch_freq);
}

void register_commands(commands::Registry& registry, Store& settings,
                       telemetry::Telemetry& telemetry, alerts::Alerts& alerts) {
  registry.add_sync("get_settings", [&settings](const commands::Args&) -> base::Result<Value> {
    return to_json(settings.get());
  });

  registry.add_sync(
      "set_settings",
      [&settings, &telemetry, &alerts](const commands::Args& args) -> base::Result<Value> {
        // Decoding comes before the update, so a malformed patch returns its error without
        // touching the record or the file.
        ASSIGN_OR_RETURN(SettingsPatch patch, args.get<SettingsPatch>("value"));
        // Written even for an empty patch.
        RETURN_IF_ERROR(settings.update([&patch](Settings& s) { apply(patch, s); }));
        // Read back so that the telemetry switch and the reply use the same full record, including
        // fields the patch left out.
        Settings current = settings.get();
        telemetry.set_enabled(current.telemetry);
        // Depends on the key being sent, so it also runs when the value sent equals the old one.
        if (patch.message_alerts) alerts.reset();
        return to_json(current);
      });

  registry.add_sync("reset_resolution", [&settings](const commands::Args&) -> base::Result<Value> {
    RETURN_IF_ERROR(settings.reset_resolution());
    return Value(nullptr);
  });
}

}  // namespace settings
