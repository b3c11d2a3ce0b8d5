import { useId, useState } from "react";
import { t } from "../../dictionary/dictionary";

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
  const titleId = useId();
  return (
    <div className="backdrop" onClick={(event) => event.target === event.currentTarget && onCancel()}>
      <form
        className="dialog dialog-stack"
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        onKeyDown={(event) => event.key === "Escape" && onCancel()}
        onSubmit={(event) => {
          event.preventDefault();
          if (password !== "") onSubmit(password);
        }}
      >
        <h2 className="dialog-title" id={titleId}>
          {t.play.passwordTitle}
        </h2>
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
      </form>
    </div>
  );
}
