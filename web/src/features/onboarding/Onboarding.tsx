import { useState } from "react";
import type { Route, SettingsPatch } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { Logo } from "../../theme/Logo";
import { Toggle } from "../../theme/Toggle";

/**
 * The first choice of how to play: the community build (installed from here) or Steam's copy
 * of the game. It holds the player until the choice is saved or put off; `onDone` follows.
 */
export function Onboarding({ onDone }: { onDone: () => void }) {
  const s = useAppState((state) => ({
    cs: state.steam.status?.cs ?? null,
    status: state.build.status,
    buildError: state.build.error,
    pick: state.build.pick,
    runJob: state.build.run,
    game: state.game,
    changePrefs: state.changePrefs,
    prefsError: state.prefsError,
    shortcutsAfterInstall: state.shortcutsAfterInstall,
  }));
  const [chosen, setChosen] = useState<Route>("build");
  const [shortcut, setShortcut] = useState(true);
  const [saving, setSaving] = useState(false);

  const { cs, status } = s;
  // Without Steam's copy there is nothing to choose between.
  const route: Route = cs === null ? "build" : chosen;
  const installed = status?.installed ?? null;
  const busy = saving || (status !== null && status.job !== null) || s.game || status?.running === true;
  const ready = !busy && (route === "steam" ? cs?.installed === true : status !== null);
  const installs = route === "build" && installed === null;

  const finish = async (patch: SettingsPatch, install: boolean) => {
    setSaving(true);
    try {
      await s.changePrefs(patch);
    } catch {
      // The save error is shown below; the choice stays open.
      setSaving(false);
      return;
    }
    if (install) {
      s.shortcutsAfterInstall(shortcut);
      void s.runJob("install");
    }
    onDone();
  };

  let heading: string = t.welcome.setup;
  if (cs !== null) heading = t.welcome.title;
  else if (installed !== null) heading = t.welcome.ready;

  let routeText: string;
  if (route === "steam") routeText = cs?.installed === true ? t.welcome.steamFound : t.welcome.steamDownloading;
  else if (installed !== null) routeText = t.welcome.buildInstalled(installed.version);
  else if (status !== null) routeText = t.welcome.buildNote;
  else routeText = t.launch.waiting;

  let action: string = t.welcome.install;
  if (route === "steam") action = t.welcome.useSteam;
  else if (installed !== null) action = t.welcome.useBuild;

  return (
    <div className="welcome">
      <div className="welcome-text">
        <span className="brand welcome-brand">
          <Logo />
          <span className="brand-word">brenvo</span>
        </span>
        <h1 className="page-title welcome-title">{heading}</h1>
        {cs !== null && (
          <div className="welcome-routes" role="group" aria-label={heading}>
            {(["build", "steam"] as const).map((option) => (
              <button
                key={option}
                type="button"
                className="btn welcome-route"
                aria-pressed={route === option}
                disabled={saving}
                onClick={() => setChosen(option)}
              >
                {option === "build" ? t.welcome.build : t.welcome.steam}
              </button>
            ))}
          </div>
        )}
        <p className="text-2 welcome-note">{routeText}</p>
        {route === "build" && status !== null && installed === null && (
          <>
            <div className="welcome-folder">
              <span className="muted small">{t.welcome.folder}</span>
              <span className="selectable wrap-anywhere">{status.dir}</span>
              <button type="button" className="link-btn" disabled={busy} onClick={() => void s.pick()}>
                {t.welcome.change}
              </button>
            </div>
            <label className="switch-row welcome-shortcut">
              <span>{t.welcome.shortcut}</span>
              <Toggle checked={shortcut} disabled={busy} onChange={setShortcut} />
            </label>
          </>
        )}
        {route === "build" && s.buildError !== null && (
          <div className="notice notice-error" role="alert">
            {t.build.failed(s.buildError)}
          </div>
        )}
        {s.prefsError !== null && (
          <div className="notice notice-error" role="alert">
            {t.settings.saveFailed(s.prefsError)}
          </div>
        )}
        <div className="welcome-actions">
          <button
            type="button"
            className="btn btn-primary btn-lg"
            disabled={!ready}
            onClick={() => void finish({ game: route, play_choice_done: true }, installs)}
          >
            <Icon name={installs ? "download" : "play"} />
            {action}
          </button>
          <button
            type="button"
            className="link-btn"
            disabled={saving}
            onClick={() => void finish({ play_choice_done: true }, false)}
          >
            {t.welcome.later}
          </button>
        </div>
      </div>
      <div className="welcome-art" aria-hidden="true" />
    </div>
  );
}
