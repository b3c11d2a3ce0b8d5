import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { BuildErrorDisplay } from "./BuildErrorDisplay";
import { buildProgressText, jobText, megabytes } from "./launchButton";

/**
 * What stands between the player and a game, above the server lists of the home and servers
 * screens: the missing game, a job under way, a needed repair or update, or the build's error.
 */
export function LaunchArea({ onInstall }: { onInstall: () => void }) {
  const s = useAppState((state) => ({
    prefs: state.prefs,
    kind: state.launch.button.kind,
    usesBuild: state.launch.usesBuild,
    starting: state.launch.starting,
    build: state.build,
    cs: state.steam.status?.cs ?? null,
    online: state.online,
  }));
  const { prefs, kind, build } = s;
  const { status } = build;
  if (prefs === null || kind === "running") return null;
  if (status === null)
    return build.error === null ? null : <div className="notice notice-error launch-area">{t.build.failed(build.error)}</div>;

  const setupError =
    prefs.game !== "steam" && status.installed === null && status.job === null ? status.error : null;
  const shownError = build.error ?? status.error;
  const errorDisplay = shownError === null ? null : <BuildErrorDisplay error={shownError} />;

  if (kind === "install") {
    const downloading = s.cs !== null && !s.cs.installed && prefs.game !== "build";
    const retry = setupError !== null && s.online;
    return (
      <div className="launch-area">
        <section className="card game-panel">
          <span className="icon-tile">
            <Icon name="download" size={20} />
          </span>
          <div className="game-panel-text">
            <p className="game-panel-title">{downloading ? t.game.downloading : t.launch.missing}</p>
            <p className="small text-2">{t.launch.setup}</p>
          </div>
          <button
            type="button"
            className="btn btn-primary"
            onClick={() => (retry ? void build.run("install") : onInstall())}
          >
            {retry ? t.build.retryInstall : t.launch.choose}
          </button>
        </section>
        {(setupError !== null || build.error !== null) && errorDisplay}
      </div>
    );
  }
  if (!s.usesBuild) return null;

  if (status.job !== null) {
    const progress = buildProgressText(status.progress);
    const total = status.progress !== null && status.progress.total > 0 ? status.progress : null;
    return (
      <div className="launch-area">
        <section className="notice build-job" role="status">
          <p>
            {jobText(status.job)}
            {progress !== null && <span className="build-job-progress"> {progress}</span>}
          </p>
          {total !== null ? (
            <progress className="progress" value={total.downloaded} max={total.total} />
          ) : (
            <progress className="progress" />
          )}
          {status.job === "install" && <p className="small muted">{t.build.installHint}</p>}
        </section>
      </div>
    );
  }

  const offered = status.available;
  if (kind === "repair" || offered !== null) {
    const updating = kind !== "repair" && offered !== null;
    let title: string = t.launch.damaged;
    if (kind !== "repair") title = offered?.mandatory ? t.launch.updateRequired : t.launch.optional;
    return (
      <div className="launch-area">
        <section className="card game-panel">
          <span className="icon-tile">
            <Icon name={kind === "repair" ? "shield" : "download"} size={20} />
          </span>
          <div className="game-panel-text">
            <p className="game-panel-title">{title}</p>
            {offered !== null && (
              <p className="small text-2">{t.build.available(offered.version, megabytes(offered.download))}</p>
            )}
          </div>
          <button
            type="button"
            className="btn btn-primary"
            disabled={!s.online || s.starting}
            onClick={() => void build.run(updating ? "update" : "repair")}
          >
            {updating ? t.build.update(offered.version) : t.launch.repair}
          </button>
        </section>
        {errorDisplay}
      </div>
    );
  }

  if (!s.online) return <div className="notice launch-area">{t.launch.offlineHint}</div>;
  return errorDisplay === null ? null : <div className="launch-area">{errorDisplay}</div>;
}
