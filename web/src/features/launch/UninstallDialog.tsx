import { useState } from "react";
import { t } from "../../dictionary/dictionary";
import { Dialog } from "../../theme/Dialog";
import { Toggle } from "../../theme/Toggle";

/** Asks before the build is removed; the player's own configs and demos stay unless asked. */
export function UninstallDialog({ onCancel, onConfirm }: { onCancel: () => void; onConfirm: (removeUser: boolean) => void }) {
  const [keepUser, setKeepUser] = useState(true);
  return (
    <Dialog title={t.build.uninstallTitle} onCancel={onCancel}>
      <p className="text-2">{t.build.uninstallText}</p>
      <label className="switch-row">
        <span>{t.build.keepUser}</span>
        <Toggle checked={keepUser} onChange={setKeepUser} />
      </label>
      <div className="dialog-actions">
        <button type="button" className="btn" autoFocus onClick={onCancel}>
          {t.build.cancel}
        </button>
        <button type="button" className="btn btn-danger" onClick={() => onConfirm(!keepUser)}>
          {t.build.uninstall}
        </button>
      </div>
    </Dialog>
  );
}
