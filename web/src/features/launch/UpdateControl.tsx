import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { megabytes } from "./launchButton";

/** The download progress of the launcher update: with its total when the size is known. */
export function updateProgressText(progress: { downloaded: number; total: number | null } | null): string | null {
  if (progress === null) return null;
  return t.update.progress(megabytes(progress.downloaded), progress.total === null ? null : megabytes(progress.total));
}

/** The launcher's own update: its state, and one button that checks or installs. */
export function UpdateControl() {
  const update = useAppState((s) => s.update);
  if (update.supported === false) return <p className="update-control text-2">{t.settings.updatesOff}</p>;
  if (update.supported === null) return <p className="update-control muted">{t.settings.checking}</p>;

  const offered = update.available;
  let status: string | null = null;
  if (update.installing) status = [t.update.installing, updateProgressText(update.progress)].filter(Boolean).join(" ");
  else if (update.checking) status = t.settings.checking;
  else if (offered !== null) status = t.update.available(offered.version);
  else if (update.checkedAt !== null && update.error === null) status = t.settings.upToDate;

  let label: string = t.settings.check;
  if (update.installing) label = t.update.installing;
  else if (update.checking) label = t.settings.checking;
  else if (offered !== null) label = t.update.installLauncher;

  return (
    <div className="update-control">
      {status !== null && <p className="update-status">{status}</p>}
      {update.error !== null && (
        <p className="update-error small">
          {offered !== null ? t.update.failed(update.error) : t.settings.checkFailed(update.error)}
        </p>
      )}
      {(offered !== null || update.installing) && <p className="muted small">{t.update.restartHint}</p>}
      <button
        type="button"
        className={offered !== null ? "btn btn-sm btn-primary" : "btn btn-sm"}
        disabled={update.checking || update.installing}
        onClick={() => void (offered !== null ? update.install() : update.check())}
      >
        {label}
      </button>
    </div>
  );
}
