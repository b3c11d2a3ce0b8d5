import { useState } from "react";
import { communityRequest, errorText } from "../../bridge";
import type { ChatLine } from "../../records/types";
import { useLive } from "../../state";
import { Dialog } from "../../theme/Dialog";
import { ChatQuote } from "./ChatQuote";
import { chatTexts } from "./texts";

const REASON_LIMIT = 300;

/** The modal form that reports one line of a room to the moderators. */
export function ReportDialog({ room, line, onClose }: { room: string; line: ChatLine; onClose: () => void }) {
  const [reason, setReason] = useState("");
  const [sending, setSending] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const live = useLive();

  const submit = async () => {
    if (sending || reason.trim() === "") return;
    setSending(true);
    setError(null);
    try {
      await communityRequest({
        operation: "public_chat_report",
        postId: room,
        body: { messageId: line.id, reason: reason.trim() },
      });
      if (live.current) setDone(true);
    } catch (failure) {
      if (live.current) setError(errorText(failure));
    } finally {
      if (live.current) setSending(false);
    }
  };

  return (
    <Dialog title={chatTexts.reportTitle} className="chat-report" onCancel={onClose} onSubmit={done ? undefined : () => void submit()}>
      <ChatQuote line={line} />
      {done ? (
        <>
          <p className="chat-report-done">{chatTexts.reportDone}</p>
          <p className="text-2">{chatTexts.reportDoneText}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-primary" autoFocus onClick={onClose}>
              {chatTexts.close}
            </button>
          </div>
        </>
      ) : (
        <>
          <textarea
            className="input chat-report-reason"
            aria-label={chatTexts.reportReason}
            placeholder={chatTexts.reportPlaceholder}
            rows={3}
            maxLength={REASON_LIMIT}
            required
            autoFocus
            value={reason}
            onChange={(event) => setReason(event.target.value)}
          />
          {error !== null && (
            <p className="notice notice-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="btn" onClick={onClose}>
              {chatTexts.cancel}
            </button>
            <button type="submit" className="btn btn-primary" disabled={sending || reason.trim() === ""}>
              {chatTexts.reportSend}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}
