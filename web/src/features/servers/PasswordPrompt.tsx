import { useState } from "react";
import { t } from "../../dictionary/dictionary";
import { Dialog } from "../../theme/Dialog";

const PASSWORD_LIMIT = 64;

/** The modal form that asks for a server's password. */
export function PasswordPrompt({
  hostname,
  onCancel,
  onSubmit,
}: {
  hostname: string;
  onCancel: () => void;
  onSubmit: (password: string) => void;
}) {
  const [password, setPassword] = useState("");
  return (
    <Dialog title={t.play.passwordTitle} onCancel={onCancel} onSubmit={() => password !== "" && onSubmit(password)}>
      <p className="dialog-server ellipsis">{hostname}</p>
      <p className="muted small">{t.play.passwordHint}</p>
      <input
        className="input"
        type="password"
        autoFocus
        maxLength={PASSWORD_LIMIT}
        aria-label={t.play.passwordTitle}
        value={password}
        onChange={(event) => setPassword(event.target.value)}
      />
      <div className="dialog-actions">
        <button type="button" className="btn" onClick={onCancel}>
          {t.play.cancel}
        </button>
        <button type="submit" className="btn btn-primary" disabled={password === ""}>
          {t.play.connect}
        </button>
      </div>
    </Dialog>
  );
}
