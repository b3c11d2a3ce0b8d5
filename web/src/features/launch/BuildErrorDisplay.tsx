import { classifyBuildError } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { UpdateControl } from "./UpdateControl";

/** A failed build job or check: what to do about it, with the raw text under "Подробнее". */
export function BuildErrorDisplay({ error }: { error: string }) {
  const channel = useAppState((s) => s.prefs?.channel ?? "stable");
  const { kind, message } = classifyBuildError(error, channel);
  return (
    <div className="notice notice-error build-error" role="alert">
      <p>{message}</p>
      {kind === "launcherRequired" && <UpdateControl />}
      <details className="build-error-details">
        <summary>{t.build.details}</summary>
        <p className="small selectable wrap-anywhere">{error}</p>
      </details>
    </div>
  );
}
