import { useEffect, useId, useState } from "react";
import {
  createShortcuts,
  DEFAULT_LAUNCH_CUSTOM,
  monitorInfo,
  resetResolution,
  shortcutsExist,
} from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAnswer, useAppState } from "../../state";
import { Toggle } from "../../theme/Toggle";
import { frequencyOptions } from "./frequency";
import { SettingRow } from "./SettingRow";
import { useSavePrefs } from "./useSavePrefs";

const LIMITS = Object.entries(t.build.limits).map(([mbps, label]) => ({ value: Number(mbps), label }));

/**
 * The player's own start options. The field shows what is typed until it is left; then the
 * trimmed text is saved when it differs from the saved one.
 */
function LaunchOptions({ saved }: { saved: string }) {
  const save = useSavePrefs();
  const [edit, setEdit] = useState<string | null>(null);
  const fieldId = useId();
  const shown = edit ?? saved;

  const leave = async () => {
    if (edit === null) return;
    const typed = edit;
    if (typed.trim() !== saved) await save({ launch_custom: typed.trim() });
    // Typing on while the save ran keeps the newer text.
    setEdit((current) => (current === typed ? null : current));
  };

  return (
    <div className="setting-block">
      <label className="setting-text" htmlFor={fieldId}>
        <span className="setting-label">{t.settings.launchParams}</span>
        <span className="setting-hint">{t.settings.launchParamsHint}</span>
      </label>
      <div className="launch-options">
        <input
          id={fieldId}
          className="input input-wide mono"
          spellCheck={false}
          placeholder={DEFAULT_LAUNCH_CUSTOM}
          value={shown}
          onChange={(event) => setEdit(event.target.value)}
          onBlur={() => void leave()}
        />
        {shown.trim() !== DEFAULT_LAUNCH_CUSTOM && (
          <button
            type="button"
            className="btn btn-sm"
            // Keeps the focus in the field, so leaving it does not save the edit first.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              setEdit(null);
              void save({ launch_custom: DEFAULT_LAUNCH_CUSTOM });
            }}
          >
            {t.settings.launchParamsReset}
          </button>
        )}
      </div>
    </div>
  );
}

function Frequency({ saved }: { saved: number }) {
  const save = useSavePrefs();
  // Null also when no monitor could be read.
  const monitor = useAnswer(monitorInfo);

  let hint: string | undefined;
  if (monitor === null) hint = t.settings.freqUnknown;
  else if (monitor !== undefined) hint = t.settings.freqHint(monitor.width, monitor.height, monitor.freq);
  return (
    <SettingRow label={t.settings.freq} hint={hint}>
      <span className="select">
        <select value={saved} onChange={(event) => void save({ launch_freq: Number(event.target.value) })}>
          {frequencyOptions(monitor ?? null, saved).map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))}
        </select>
      </span>
    </SettingRow>
  );
}

/** Has the next start of the game set the monitor's own resolution; a failure reaches the error report. */
function Resolution() {
  const [asked, setAsked] = useState(false);
  return (
    <SettingRow
      asLabel={false}
      label={t.settings.resolution}
      hint={asked ? t.settings.resolutionDone : t.settings.resolutionHint}
    >
      <button
        type="button"
        className="btn btn-sm"
        disabled={asked}
        onClick={() => void resetResolution().then(() => setAsked(true))}
      >
        {t.settings.resolutionReset}
      </button>
    </SettingRow>
  );
}

type ShortcutState = "unknown" | "none" | "exist" | "created";

const shortcutLabels: Record<ShortcutState, string> = {
  unknown: t.settings.shortcutsCreate,
  none: t.settings.shortcutsCreate,
  exist: t.settings.shortcutsUpdate,
  created: t.settings.shortcutsDone,
};

/** The game's shortcuts; asked once per installed version (the caller keys it by the version). */
function Shortcuts() {
  const [state, setState] = useState<ShortcutState>("unknown");
  useEffect(() => {
    let live = true;
    // A failure leaves the state unknown and reaches the error report.
    void shortcutsExist().then((exist) => {
      if (live) setState((current) => (current === "unknown" ? (exist ? "exist" : "none") : current));
    });
    return () => {
      live = false;
    };
  }, []);

  return (
    <SettingRow asLabel={false} label={t.settings.shortcuts}>
      <button
        type="button"
        className="btn btn-sm"
        disabled={state === "unknown" || state === "created"}
        onClick={() => void createShortcuts().then(() => setState("created"))}
      >
        {shortcutLabels[state]}
      </button>
    </SettingRow>
  );
}

/** The game's start options, closing the build card while the settings are loaded. */
export function GameOptions() {
  const { prefs, installedVersion } = useAppState((s) => ({
    prefs: s.prefs,
    installedVersion: s.build.status?.installed?.version ?? null,
  }));
  const save = useSavePrefs();
  if (prefs === null) return null;

  return (
    <div className="game-options">
      <LaunchOptions saved={prefs.launch_custom} />
      <Frequency saved={prefs.launch_freq} />
      <SettingRow label={t.settings.stretch} hint={t.settings.stretchHint}>
        <Toggle checked={prefs.stretch_aspect} onChange={(on) => void save({ stretch_aspect: on })} />
      </SettingRow>
      <Resolution />
      {installedVersion !== null && <Shortcuts key={installedVersion} />}
      <SettingRow label={t.build.limit}>
        <span className="select">
          <select
            value={prefs.download_limit_mbps}
            onChange={(event) => void save({ download_limit_mbps: Number(event.target.value) })}
          >
            {LIMITS.map((limit) => (
              <option key={limit.value} value={limit.value}>
                {limit.label}
              </option>
            ))}
          </select>
        </span>
      </SettingRow>
      <p className="small muted">{t.settings.noLauncherNote}</p>
      <p className="small muted">{t.settings.vsyncNote}</p>
    </div>
  );
}
