import { useState, type ChangeEvent, type FormEvent, type RefObject } from "react";
import { imageSource } from "../../records/images";
import type { CommunityComment } from "../../records/types";
import { Dialog } from "../../theme/Dialog";
import { COMMENT_LENGTH, POST_LENGTH, SCREENSHOT_BYTES, SCREENSHOT_TYPES } from "./feed";
import { c } from "./texts";

/** What the player is writing: the text, the comment answered and the attached screenshot. */
export interface Draft {
  text: string;
  replyTo: CommunityComment | null;
  /** A data URL. */
  screenshot: string | null;
}

const emptyDraft: Draft = { text: "", replyTo: null, screenshot: null };

/**
 * The draft with its pending create id. The id is made on the first send and kept until the
 * content changes or is sent, so a retry of the same content after a failure carries the same
 * id and the service can tell it from a second post.
 */
export function useDraft() {
  const [draft, setDraft] = useState<Draft>(emptyDraft);
  const [pendingId, setPendingId] = useState<string | null>(null);
  return {
    draft,
    change: (patch: Partial<Draft>) => {
      setDraft((current) => ({ ...current, ...patch }));
      setPendingId(null);
    },
    reset: () => {
      setDraft(emptyDraft);
      setPendingId(null);
    },
    /** The pending id, or a new one that becomes pending. */
    claimId: () => {
      const id = pendingId ?? crypto.randomUUID();
      setPendingId(id);
      return id;
    },
    forgetId: () => setPendingId(null),
  };
}

export type DraftState = ReturnType<typeof useDraft>;

/** Reads a chosen screenshot as a data URL; a file above 10 MB is refused unread. */
function readScreenshot(file: File, onRead: (src: string) => void, onError: (text: string) => void): void {
  if (file.size > SCREENSHOT_BYTES) {
    onError(c.screenshotTooLarge);
    return;
  }
  const reader = new FileReader();
  reader.onload = () => {
    const src = imageSource(reader.result);
    if (src === null) onError(c.screenshotUnreadable);
    else onRead(src);
  };
  reader.onerror = () => onError(c.screenshotUnreadable);
  reader.readAsDataURL(file);
}

interface FormProps {
  drafting: DraftState;
  busy: boolean;
  onSubmit: () => void;
  onError: (text: string) => void;
}

function submitted(onSubmit: () => void) {
  return (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
}

/** The comment form under a discussion, with the comment being answered. */
export function CommentForm({ drafting, busy, onSubmit, textRef }: Omit<FormProps, "onError"> & { textRef: RefObject<HTMLTextAreaElement | null> }) {
  const { draft, change } = drafting;
  return (
    <form className="feed-card compose" onSubmit={submitted(onSubmit)}>
      {draft.replyTo !== null && (
        <p className="compose-reply">
          <span className="ellipsis">
            {c.answering}
            {draft.replyTo.display_name}
          </span>
          <button type="button" className="link-btn" onClick={() => change({ replyTo: null })}>
            {c.cancelAnswer}
          </button>
        </p>
      )}
      <label className="compose-field">
        <span className="compose-label">{c.commentLabel}</span>
        <textarea
          ref={textRef}
          className="input compose-text"
          placeholder={c.commentPlaceholder}
          maxLength={COMMENT_LENGTH}
          required
          value={draft.text}
          onChange={(event) => change({ text: event.target.value })}
        />
      </label>
      <div className="compose-actions">
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {c.send}
        </button>
      </div>
    </form>
  );
}

/** The new-post form over the page, with its screenshot. */
export function PostForm({
  drafting,
  busy,
  error,
  onSubmit,
  onError,
  onClose,
}: FormProps & { error: string | null; onClose: () => void }) {
  const { draft, change } = drafting;
  const choose = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    // Emptied, so choosing the same file again is a change too.
    event.target.value = "";
    if (file !== undefined) readScreenshot(file, (screenshot) => change({ screenshot }), onError);
  };
  return (
    <Dialog title={c.formTitle} className="compose-dialog" onCancel={onClose} onSubmit={onSubmit}>
      <button type="button" className="compose-close" aria-label={c.closeForm} title={c.closeForm} onClick={onClose}>
        ×
      </button>
      <label className="compose-field">
        <span className="compose-label">{c.postLabel}</span>
        <textarea
          className="input compose-text"
          placeholder={c.postPlaceholder}
          maxLength={POST_LENGTH}
          required
          autoFocus
          value={draft.text}
          onChange={(event) => change({ text: event.target.value })}
        />
      </label>
      <label className="compose-field">
        <span className="compose-label">{c.screenshot}</span>
        <input type="file" className="compose-file" accept={SCREENSHOT_TYPES} onChange={choose} />
      </label>
      {draft.screenshot !== null && (
        <div className="compose-preview">
          <img className="compose-preview-image" src={draft.screenshot} alt={c.screenshot} />
          <button type="button" className="btn btn-sm" onClick={() => change({ screenshot: null })}>
            {c.removeScreenshot}
          </button>
        </div>
      )}
      {error !== null && (
        <p className="notice notice-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {c.publish}
        </button>
      </div>
    </Dialog>
  );
}
