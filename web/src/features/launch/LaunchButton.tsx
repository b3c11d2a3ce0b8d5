import { useState } from "react";
import { errorText, isBuildModified, playMenu } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { launchButtonView } from "./launchButton";

/**
 * The launch block of the navigation column: what the game needs next (install, update,
 * repair) or its start to the main menu. It keeps nothing but the last failed start.
 */
export function LaunchButton({ home, onInstall }: { home: boolean; onInstall: () => void }) {
  const state = useAppState((s) => ({
    button: s.launch.button,
    usesBuild: s.launch.usesBuild,
    starting: s.launch.starting,
    runLaunch: s.launch.run,
    prefsLoaded: s.prefs !== null,
    status: s.build.status,
    buildError: s.build.error,
    runJob: s.build.run,
    online: s.online,
  }));
  const [error, setError] = useState<string | null>(null);
  const view = launchButtonView({ ...state, home });
  const { button } = state;

  const click = () => {
    setError(null);
    if (button.kind === "install") onInstall();
    else if (button.kind === "update" || button.kind === "repair") void state.runJob(button.kind);
    else if (button.kind === "launch")
      state.runLaunch(playMenu).catch((failure: unknown) => {
        // Modified files have marked the build damaged: the button now offers the repair.
        if (!isBuildModified(failure)) setError(t.launch.failed(errorText(failure)));
      });
  };

  return (
    <div className="launch-block">
      {view.caption !== null && <div className="launch-caption ellipsis">{view.caption}</div>}
      <button
        type="button"
        className={view.primary ? "btn btn-primary launch-btn" : "btn launch-btn"}
        disabled={!view.enabled}
        onClick={click}
      >
        <Icon name={view.icon} />
        <span className="launch-label">{view.label}</span>
      </button>
      {button.kind === "installing" && button.percent !== null && (
        <div className="launch-progress">
          <progress className="progress" value={button.percent} max={100} />
          <span className="launch-percent">{button.percent}%</span>
        </div>
      )}
      {error !== null && (
        <div className="launch-error small" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

