/*
 * The open dialog's thread: the messages with their day and unread separators, text messages
 * and game invitations, joining a server from an invitation and marking messages read. One
 * action runs at a time, and the thread's poll pauses meanwhile so that a poll answer cannot
 * overwrite what the action is about to refresh.
 */
import { Fragment, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { describePlayError, errorText, isWindowShown } from "../../bridge";
import { chatDay, timeOfDay } from "../../records/dates";
import type { DialogSummary, DirectMessage, MessageThread } from "../../records/types";
import { pollWhileVisible, useAppState } from "../../state";
import { nearBottom, scrollToBottom } from "../chat/chatRules";
import { ProfileAvatar } from "../profile/Avatar";
import { MESSAGE_LIMIT, messagesClient, type SendBody } from "./messagesClient";
import { messageTexts } from "./texts";
import { canJoin, inviteStatusText, inviteTitle, isInvitation, isOwn, oldestFirst, sendBody, unreadMark, type Outgoing } from "./thread";

// Closer to the bottom than this, the log follows new messages.
const STICK_DISTANCE = 50;
// Where "to the unread" puts the separator, below the log's top.
const UNREAD_OFFSET = 8;
// A join ends a moment after the game took the server, while its first events arrive.
const JOIN_SETTLE = 1000;

interface Running {
  cancelled: boolean;
}

class Cancelled extends Error {}

const wait = (ms: number) => new Promise((done) => setTimeout(done, ms));

export interface ThreadProps {
  peer: DialogSummary;
  /** False while the view is hidden: no poll runs. */
  active: boolean;
  draft: string;
  onDraft: (text: string) => void;
  /** Tells the dialog list that an action runs (its buttons are disabled meanwhile). */
  onSending: (sending: boolean) => void;
  /** An action has finished: the dialog list polls again. */
  onFinished: () => void;
  onBack: () => void;
}

export function Thread({ peer, active, draft, onDraft, onSending, onFinished, onBack }: ThreadProps) {
  const { servers, connectServer, game } = useAppState((s) => ({
    servers: s.listing.items,
    connectServer: s.connectServer,
    game: s.game,
  }));
  const [thread, setThread] = useState<MessageThread | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [pollError, setPollError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState<string | null>(null);
  const [picking, setPicking] = useState(false);
  const [chosen, setChosen] = useState("");
  const [stuck, setStuck] = useState(true);
  const running = useRef<Running | null>(null);
  // The body of the last send that did not go through: a retry sends it again, with its id.
  const pending = useRef<SendBody | null>(null);
  const logRef = useRef<HTMLDivElement>(null);
  const separatorRef = useRef<HTMLParagraphElement>(null);

  useEffect(() => {
    if (!active || busy) return;
    return pollWhileVisible(
      document,
      window,
      () => messagesClient.thread(peer.id),
      setThread,
      (text) => setPollError(text === "" ? null : text),
      () => isWindowShown(),
    );
  }, [active, busy, peer.id]);

  // Leaving the thread cancels its action, so a late answer touches nothing shown.
  useEffect(
    () => () => {
      if (running.current === null) return;
      running.current.cancelled = true;
      running.current = null;
      onSending(false);
    },
    [onSending],
  );

  const run = async (action: (check: () => void) => Promise<void>) => {
    if (running.current !== null) return;
    const handle: Running = { cancelled: false };
    running.current = handle;
    setBusy(true);
    onSending(true);
    setActionError(null);
    const check = () => {
      if (handle.cancelled) throw new Cancelled();
    };
    try {
      await action(check);
    } catch (failure) {
      if (!handle.cancelled) setActionError(errorText(failure));
    } finally {
      if (!handle.cancelled) {
        running.current = null;
        setBusy(false);
        onSending(false);
        onFinished();
      }
    }
  };

  const stick = () => {
    setStuck(true);
    scrollToBottom(logRef.current);
  };

  const send = (outgoing: Outgoing, sent: () => void) => {
    if (running.current !== null) return;
    const body = sendBody(pending.current, outgoing, () => crypto.randomUUID());
    pending.current = body;
    void run(async (check) => {
      await messagesClient.send(peer.id, body);
      check();
      pending.current = null;
      sent();
      stick();
    });
  };
  const sendText = () => {
    if (draft.trim() !== "") send({ kind: "text", text: draft }, () => onDraft(""));
  };
  const sendInvite = () => {
    if (chosen === "") return;
    send({ kind: "invite", serverId: chosen }, () => {
      setPicking(false);
      setChosen("");
    });
  };

  const join = (message: DirectMessage) => {
    const serverId = message.server_id;
    if (running.current !== null || !canJoin(message) || serverId === undefined) return;
    if (game && confirming !== message.id) {
      setConfirming(message.id);
      return;
    }
    setConfirming(null);
    void run(async (check) => {
      const target = await messagesClient.resolve(message.id);
      check();
      if (target !== serverId) throw new Error(messageTexts.inviteUnavailable);
      try {
        await connectServer(serverId);
      } catch (failure) {
        throw new Error(describePlayError(failure));
      }
      check();
      await wait(JOIN_SETTLE);
    });
  };

  const messages = thread === null ? [] : oldestFirst(thread);
  const newest = thread?.items[0];
  const mark = thread === null ? ({ kind: "none" } as const) : unreadMark(thread, peer.id);
  const unread = thread?.unread ?? 0;
  const newestId = newest?.id;
  useLayoutEffect(() => {
    if (stuck) scrollToBottom(logRef.current);
  }, [newestId, stuck]);

  const toUnread = () => {
    const log = logRef.current;
    const separator = separatorRef.current;
    if (log === null || separator === null) return;
    log.scrollTop += separator.getBoundingClientRect().top - log.getBoundingClientRect().top - UNREAD_OFFSET;
  };
  const composeKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    if (!event.shiftKey && !event.nativeEvent.isComposing) sendText();
  };
  const error = actionError ?? pollError;

  return (
    <section className="thread" aria-label={messageTexts.thread}>
      <header className="thread-header">
        <button type="button" className="btn btn-sm thread-back" aria-label={messageTexts.back} disabled={busy} onClick={onBack}>
          ←
        </button>
        <ProfileAvatar name={peer.display_name} url={peer.avatar_url} />
        <h3 className="thread-peer ellipsis">{peer.display_name}</h3>
        <button type="button" className="btn btn-sm btn-secondary" aria-expanded={picking} onClick={() => setPicking((open) => !open)}>
          {messageTexts.invite}
        </button>
      </header>
      <div
        ref={logRef}
        className="thread-log"
        role="log"
        aria-label={messageTexts.log}
        onScroll={(event) => setStuck(nearBottom(event.currentTarget, STICK_DISTANCE))}
      >
        {thread === null && <p className="thread-note muted">{messageTexts.loading}</p>}
        {thread !== null && messages.length === 0 && (
          <div className="thread-empty">
            <h4 className="thread-empty-title">{messageTexts.emptyTitle}</h4>
            <p className="text-2">{messageTexts.emptyText}</p>
          </div>
        )}
        {messages.map((message, index) => {
          const day = chatDay(message.created_at, messages[index - 1]?.created_at);
          const own = isOwn(message, peer.id);
          return (
            <Fragment key={message.id}>
              {day !== null && <p className="chat-day">{day}</p>}
              {mark.kind === "before" && mark.messageId === message.id && (
                <p ref={separatorRef} className="thread-unread">
                  {messageTexts.unreadSeparator}
                </p>
              )}
              <article className={own ? "dm own" : "dm"}>
                {isInvitation(message) ? (
                  <div className="dm-invite">
                    <p className="dm-invite-title wrap-anywhere">{inviteTitle(message, servers)}</p>
                    {canJoin(message) ? (
                      <div className="dm-invite-actions">
                        <button type="button" className="btn btn-sm btn-primary" disabled={busy} onClick={() => join(message)}>
                          {confirming === message.id ? messageTexts.switchServer : messageTexts.join}
                        </button>
                        {confirming === message.id && (
                          <>
                            <span className="dm-invite-warning small">{messageTexts.switchWarning}</span>
                            <button type="button" className="link-btn small" onClick={() => setConfirming(null)}>
                              {messageTexts.cancel}
                            </button>
                          </>
                        )}
                      </div>
                    ) : (
                      <p className="dm-invite-status muted small">{inviteStatusText(message)}</p>
                    )}
                  </div>
                ) : (
                  <p className="dm-text wrap-anywhere">{message.body}</p>
                )}
                <time className="dm-time" dateTime={message.created_at}>
                  {timeOfDay(message.created_at)}
                </time>
              </article>
            </Fragment>
          );
        })}
      </div>
      <footer className="thread-footer">
        <div className="thread-tools">
          {!stuck && (
            <button type="button" className="btn btn-sm" aria-label={messageTexts.toLatest} onClick={stick}>
              ↓
            </button>
          )}
          {mark.kind === "before" && (
            <button type="button" className="link-btn small" onClick={toUnread}>
              {messageTexts.toUnread}
            </button>
          )}
          {unread > 0 && newest !== undefined && (
            <button
              type="button"
              className="link-btn small"
              disabled={busy}
              onClick={() => void run(async () => void (await messagesClient.read(peer.id, newest.id)))}
            >
              {messageTexts.markRead(unread)}
            </button>
          )}
        </div>
        {mark.kind === "beyond" && <p className="thread-note muted small">{messageTexts.unreadBeyond}</p>}
        {error !== null && (
          <p className="notice notice-error thread-error" role="alert">
            {error}
          </p>
        )}
        {picking && (
          <div className="thread-picker">
            <span className="select">
              <select aria-label={messageTexts.server} value={chosen} onChange={(event) => setChosen(event.target.value)}>
                <option value="">{servers === null || servers.length === 0 ? messageTexts.noServers : messageTexts.chooseServer}</option>
                {servers?.map((server) => (
                  <option key={server.id} value={server.id}>
                    {server.hostname}
                  </option>
                ))}
              </select>
            </span>
            <button type="button" className="btn btn-sm btn-primary" disabled={busy || chosen === ""} onClick={sendInvite}>
              {messageTexts.sendInvite}
            </button>
          </div>
        )}
        <form
          className="thread-compose"
          onSubmit={(event) => {
            event.preventDefault();
            sendText();
          }}
        >
          <input
            className="input thread-field"
            aria-label={messageTexts.field}
            placeholder={messageTexts.placeholder}
            maxLength={MESSAGE_LIMIT}
            readOnly={busy}
            value={draft}
            onChange={(event) => onDraft(event.target.value)}
            onKeyDown={composeKey}
          />
          <button type="submit" className="btn btn-primary" disabled={busy || draft.trim() === ""}>
            {messageTexts.send}
          </button>
        </form>
      </footer>
    </section>
  );
}
