import { useState, type ReactNode } from "react";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { BuildErrorDisplay } from "./BuildErrorDisplay";
import { ChannelSelect } from "./ChannelSelect";
import { buildProgressText, jobText, megabytes } from "./launchButton";
import { UninstallDialog } from "./UninstallDialog";

/**
 * The build's card of the settings: version, folder, channel, its jobs and their progress;
 * `children` (the game's start options) close it.
 */
export function BuildCard({ children }: { children?: ReactNode }) {
  const s = useAppState((state) => ({
    build: state.build,
    prefsLoaded: state.prefs !== null,
    game: state.game,
  }));
  const [uninstalling, setUninstalling] = useState(false);
  const { build } = s;
  const { status } = build;
  if (status === null) return null;

  const job = status.job !== null;
  const running = s.game || status.running;
  const installed = status.installed;
  const offered = status.available;
  const error = build.error ?? status.error;
  const progress = buildProgressText(status.progress);

  return (
    <section className="card build-card" aria-label={t.build.title}>
      <h2 className="section-title">{t.build.title}</h2>
      <dl className="build-facts">
        <dt>{t.build.version}</dt>
        <dd>{installed?.version ?? t.build.notInstalled}</dd>
        <dt>{t.build.folder}</dt>
        <dd className="build-folder">
          <span className="selectable wrap-anywhere">{status.dir}</span>{" "}
          <button type="button" className="link-btn" disabled={job} onClick={() => void build.pick()}>
            {t.build.change}
          </button>
        </dd>
      </dl>
      {s.prefsLoaded && (
        <label className="build-channel">
          <span>{t.settings.channel}</span>
          <ChannelSelect />
          <span className="small muted">{t.settings.channelBoth}</span>
        </label>
      )}
      {job && (
        <div className="notice build-job" role="status">
          <p>
            {jobText(status.job)}
            {progress !== null && <span className="build-job-progress"> {progress}</span>}
          </p>
          {status.progress !== null && status.progress.total > 0 && (
            <progress className="progress" value={status.progress.downloaded} max={status.progress.total} />
          )}
        </div>
      )}
      {!job && offered !== null && installed !== null && (
        <div className={offered.mandatory ? "notice notice-warn" : "notice notice-good"}>
          {t.build.available(offered.version, megabytes(offered.download))}
          {offered.mandatory && ` ${t.build.mandatory}`}
        </div>
      )}
      {running && offered !== null && <div className="notice">{t.build.running}</div>}
      {error !== null && !job && <BuildErrorDisplay error={error} />}
      <div className="build-actions">
        {installed !== null ? (
          <>
            {offered !== null ? (
              <button
                type="button"
                className="btn btn-primary"
                disabled={job || running}
                onClick={() => void build.run("update")}
              >
                {t.build.update(offered.version)}
              </button>
            ) : (
              <button type="button" className="btn" disabled={job || build.checking} onClick={() => void build.check()}>
                {build.checking ? t.build.checking : t.build.check}
              </button>
            )}
            <button type="button" className="btn" disabled={job || running} onClick={() => void build.run("repair")}>
              {t.build.repair}
            </button>
            <button type="button" className="btn btn-danger" disabled={job || running} onClick={() => setUninstalling(true)}>
              {t.build.uninstall}
            </button>
          </>
        ) : (
          <button type="button" className="btn btn-primary" disabled={job} onClick={() => void build.run("install")}>
            {t.build.install}
          </button>
        )}
      </div>
      {installed !== null && offered === null && !job && error === null && !build.checking && (
        <p className="small muted">{t.build.auto}</p>
      )}
      {children}
      {uninstalling && (
        <UninstallDialog
          onCancel={() => setUninstalling(false)}
          onConfirm={(removeUser) => {
            setUninstalling(false);
            void build.uninstall(removeUser);
          }}
        />
      )}
    </section>
  );
}
