import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { updateProgressText } from "./UpdateControl";

/** The top of the main area while a launcher update for the settings' channel is on offer. */
export function UpdateBanner() {
  const update = useAppState((s) => s.update);
  const offered = update.available;
  if (offered === null) return null;
  return (
    <section className="notice update-banner" aria-label={t.update.install}>
      <div className="update-banner-text">
        {update.installing ? (
          <p>{[t.update.installing, updateProgressText(update.progress)].filter(Boolean).join(" ")}</p>
        ) : (
          <p>
            <strong>{t.update.available(offered.version)}</strong>
            {offered.notes !== null && offered.notes !== "" && <> {offered.notes}</>}
          </p>
        )}
        <p className="small muted">{update.error !== null ? t.update.failed(update.error) : t.update.restartHint}</p>
      </div>
      <button
        type="button"
        className="btn btn-primary btn-sm"
        disabled={update.installing}
        onClick={() => void update.install()}
      >
        {t.update.install}
      </button>
    </section>
  );
}
