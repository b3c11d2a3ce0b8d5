import { useId, useState } from "react";
import { t } from "../../dictionary/dictionary";

/** Asks before the build is removed; the player's own configs and demos stay unless asked. */
export function UninstallDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: (removeUser: boolean) => void }) {
  const [keepUser, setKeepUser] = useState(true);
  const titleId = useId();
  return (
    <div className="backdrop" onClick={(event) => event.target === event.currentTarget && onCancel()}>
      <div
        className="dialog dialog-stack"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => event.key === "Escape" && onCancel()}
      >
        <h2 className="dialog-title" id={titleId}>
          {t.build.uninstallTitle}
        </h2>
        <p className="text-2">{t.build.uninstallText}</p>
        <label className="switch-row">
          <span>{t.build.keepUser}</span>
          <span className="toggle">
            <input type="checkbox" checked={keepUser} onChange={(event) => setKeepUser(event.target.checked)} />
            <span className="toggle-track" />
          </span>
        </label>
        <div className="dialog-actions">
          <button type="button" className="btn" autoFocus onClick={onCancel}>
            {t.build.cancel}
          </button>
          <button type="button" className="btn btn-danger" onClick={() => onConfirm(!keepUser)}>
            {t.build.uninstall}
          </button>
        </div>
      </div>
    </div>
  );
}
