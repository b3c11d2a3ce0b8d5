/*
 * The messages view: the dialog list with its search, unread filter and per-dialog drafts,
 * beside the open dialog's thread. The quick social panel and the friends screen show it.
 */
import { useCallback, useEffect, useState } from "react";
import { isWindowShown } from "../../bridge";
import type { DialogSummary } from "../../records/types";
import { pollWhileVisible, useAppState } from "../../state";
import "../../theme/conversation.css";
import { ProfileAvatar } from "../profile/Avatar";
import { dialogLine, dialogTime, keptDrafts, shownDialogs, totalUnread } from "./dialogs";
import { messagesClient } from "./messagesClient";
import { messageTexts } from "./texts";
import { Thread } from "./Thread";

export const DIALOGS_PERIOD = 12000;

export interface ConversationProps {
  /** The dialog to open: the other player's account id. */
  accountId?: string | null;
  /** False while the view is hidden: it keeps its state and polls nothing. */
  active?: boolean;
}

/** The messages view, created anew for another account. */
export function Conversation(props: ConversationProps) {
  const accountKey = useAppState((s) => s.account?.id ?? "guest");
  return <Messages key={accountKey} {...props} />;
}

function Messages({ accountId = null, active = true }: ConversationProps) {
  const [dialogs, setDialogs] = useState<DialogSummary[] | null>(null);
  const [selectedId, setSelectedId] = useState<string | null>(accountId);
  const [search, setSearch] = useState("");
  const [unreadOnly, setUnreadOnly] = useState(false);
  const [pollError, setPollError] = useState<string | null>(null);
  const [refresh, setRefresh] = useState(0);
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const [sending, setSending] = useState(false);

  useEffect(() => {
    if (!active) return;
    return pollWhileVisible(
      document,
      window,
      messagesClient.dialogs,
      (list) => {
        setDialogs(list);
        setSelectedId((id) => (id !== null && !list.some((dialog) => dialog.id === id) ? null : id));
        setDrafts((kept) => keptDrafts(kept, list));
      },
      (text) => setPollError(text === "" ? null : text),
      () => isWindowShown(),
      DIALOGS_PERIOD,
    );
  }, [active, refresh]);

  const selected = dialogs?.find((dialog) => dialog.id === selectedId);
  const setDraft = useCallback(
    (text: string) => {
      if (selectedId === null) return;
      setDrafts((now) => {
        const next = { ...now };
        if (text === "") delete next[selectedId];
        else next[selectedId] = text;
        return next;
      });
    },
    [selectedId],
  );
  const raiseRefresh = useCallback(() => setRefresh((count) => count + 1), []);
  const back = useCallback(() => setSelectedId(null), []);

  const shown = dialogs === null ? [] : shownDialogs(dialogs, search, unreadOnly);
  const unread = dialogs === null ? 0 : totalUnread(dialogs);
  let empty: string | null = null;
  if (dialogs !== null && shown.length === 0) {
    if (dialogs.length === 0) empty = messageTexts.noDialogs;
    else empty = search.trim() !== "" ? messageTexts.noMatches : messageTexts.allRead;
  }

  return (
    <div className="conversation">
      <div className={selected === undefined ? "conv-grid" : "conv-grid has-thread"}>
        <section className="conv-list" aria-label={messageTexts.dialogs}>
          <h2 className="conv-heading">
            {messageTexts.heading}
            {unread > 0 && <span className="conv-unread">{unread}</span>}
          </h2>
          <input
            className="input conv-search"
            type="search"
            aria-label={messageTexts.search}
            placeholder={messageTexts.searchPlaceholder}
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <div className="conv-filters">
            <button type="button" className="btn btn-sm" aria-pressed={!unreadOnly} onClick={() => setUnreadOnly(false)}>
              {messageTexts.all}
            </button>
            <button type="button" className="btn btn-sm" aria-pressed={unreadOnly} onClick={() => setUnreadOnly(true)}>
              {messageTexts.unread}
            </button>
          </div>
          {pollError !== null && (
            <p className="notice notice-error conv-error" role="alert">
              {pollError}
            </p>
          )}
          {dialogs === null && <p className="conv-note muted">{messageTexts.loadingDialogs}</p>}
          {empty !== null && <p className="conv-note muted">{empty}</p>}
          <ul className="conv-dialogs">
            {shown.map((dialog) => (
              <li key={dialog.id}>
                <button
                  type="button"
                  className="conv-dialog"
                  aria-current={dialog.id === selectedId ? "true" : undefined}
                  disabled={sending}
                  onClick={() => setSelectedId(dialog.id)}
                >
                  <ProfileAvatar name={dialog.display_name} url={dialog.avatar_url} />
                  <span className="conv-dialog-text">
                    <span className="conv-dialog-name ellipsis">{dialog.display_name}</span>
                    <span className="conv-dialog-line ellipsis">{dialogLine(dialog, drafts[dialog.id])}</span>
                  </span>
                  <span className="conv-dialog-side">
                    <span className="conv-dialog-time muted small">{dialogTime(dialog)}</span>
                    {dialog.unread > 0 && <span className="conv-unread">{dialog.unread}</span>}
                  </span>
                </button>
              </li>
            ))}
          </ul>
        </section>
        {selected === undefined ? (
          <div className="conv-start">
            <h3 className="conv-start-title">{dialogs !== null && dialogs.length > 0 ? messageTexts.choose : messageTexts.dialogs}</h3>
            <p className="text-2">{messageTexts.welcome}</p>
          </div>
        ) : (
          <Thread
            key={selected.id}
            peer={selected}
            active={active}
            draft={drafts[selected.id] ?? ""}
            onDraft={setDraft}
            onSending={setSending}
            onFinished={raiseRefresh}
            onBack={back}
          />
        )}
      </div>
    </div>
  );
}
