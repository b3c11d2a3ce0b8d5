import type { SettingsPatch } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Toggle } from "../../theme/Toggle";
import { ChannelSelect } from "../launch/ChannelSelect";
import { UpdateControl } from "../launch/UpdateControl";
import { SettingRow } from "./SettingRow";
import { useSavePrefs } from "./useSavePrefs";

type Switch = "close_to_tray" | "message_alerts" | "telemetry";

const switches: ReadonlyArray<{ key: Switch; label: string; hint: string }> = [
  { key: "close_to_tray", label: t.settings.closeToTray, hint: t.settings.closeToTrayHint },
  { key: "message_alerts", label: t.settings.messageAlerts, hint: t.settings.messageAlertsHint },
  { key: "telemetry", label: t.settings.telemetry, hint: t.settings.telemetryHint },
];

/**
 * The launcher's own switches, its channel and its updates. `version` and `updates` come from
 * `app_info`: null while unknown (updates count as not supported when that call failed).
 */
export function LauncherCard({ version, updates }: { version: string | null; updates: boolean | null }) {
  const prefs = useAppState((s) => s.prefs);
  const save = useSavePrefs();
  if (prefs === null) return null;

  return (
    <section className="card settings-card" aria-label={t.settings.launcher}>
      <h2 className="section-title">{t.settings.launcher}</h2>
      {switches.map(({ key, label, hint }) => (
        <SettingRow key={key} label={label} hint={hint}>
          <Toggle checked={prefs[key]} onChange={(on) => void save({ [key]: on } satisfies SettingsPatch)} />
        </SettingRow>
      ))}
      {updates === true && (
        <SettingRow label={t.settings.channel}>
          <ChannelSelect />
        </SettingRow>
      )}
      <SettingRow
        asLabel={false}
        label={version === null ? t.settings.updates : t.settings.version(version)}
        hint={updates === false ? t.settings.updatesOff : undefined}
      >
        {updates !== false && <UpdateControl />}
      </SettingRow>
    </section>
  );
}
