import { Dialog } from "../../theme/Dialog";
import { COMMENT_LENGTH, POST_LENGTH, REPORT_LENGTH } from "./feed";
import { c } from "./texts";

/** An own post or comment being edited or deleted (`commentId` null for the post itself). */
export interface Editing {
  postId: string;
  commentId: string | null;
  text: string;
  remove: boolean;
}

/** The edit or delete dialog; its button waits while the change runs. */
export function EditDialog({
  editing,
  busy,
  error,
  onChange,
  onConfirm,
  onCancel,
}: {
  editing: Editing;
  busy: boolean;
  error: string | null;
  onChange: (text: string) => void;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  const ofComment = editing.commentId !== null;
  let title: string = c.editing;
  if (editing.remove) title = ofComment ? c.deleteComment : c.deletePost;
  return (
    <Dialog title={title} label={editing.remove ? c.deleting : c.editing} onCancel={onCancel} onSubmit={onConfirm}>
      {!editing.remove && (
        <label className="compose-field">
          <span className="compose-label">{c.editText}</span>
          <textarea
            className="input compose-text"
            maxLength={ofComment ? COMMENT_LENGTH : POST_LENGTH}
            required
            autoFocus
            value={editing.text}
            onChange={(event) => onChange(event.target.value)}
          />
        </label>
      )}
      {error !== null && (
        <p className="notice notice-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" autoFocus={editing.remove} onClick={onCancel}>
          {c.cancel}
        </button>
        <button type="submit" className={editing.remove ? "btn btn-danger" : "btn btn-primary"} disabled={busy}>
          {editing.remove ? c.remove : c.save}
        </button>
      </div>
    </Dialog>
  );
}

/** A post or comment of another player being reported. */
export interface Reporting {
  postId: string;
  commentId: string | null;
  reason: string;
}

export function ReportForm({
  reporting,
  onChange,
  onSubmit,
  onCancel,
}: {
  reporting: Reporting;
  onChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  return (
    <form
      className="feed-card report-form"
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <label className="compose-field">
        <span className="compose-label">{c.reportReason}</span>
        <input
          className="input"
          maxLength={REPORT_LENGTH}
          required
          autoFocus
          value={reporting.reason}
          onChange={(event) => onChange(event.target.value)}
        />
      </label>
      <div className="compose-actions">
        <button type="button" className="btn" onClick={onCancel}>
          {c.cancelReport}
        </button>
        <button type="submit" className="btn btn-primary">
          {c.sendReport}
        </button>
      </div>
    </form>
  );
}
