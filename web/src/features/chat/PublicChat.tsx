/*
 * One public chat room: the last lines with their replies, sending with the outbox, reports,
 * the per-device mute of the new-line counter and the search among the lines held.
 */
import { Fragment, useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { communityRequest } from "../../bridge";
import { chatDay, timeOfDay } from "../../records/dates";
import type { ChatLine } from "../../records/types";
import { useLive } from "../../state";
import "../../theme/chat.css";
import { Icon } from "../../theme/Icon";
import { ProfileAvatar } from "../profile/Avatar";
import { createChatLog, type ChatLog } from "./chatLog";
import { createChatOutbox, type PendingLine } from "./chatOutbox";
import { ChatQuote } from "./ChatQuote";
import {
  changeChatView,
  chatMatches,
  GENERAL_ROOM,
  initialChatView,
  nearBottom,
  scrollToBottom,
  SEARCH_LIMIT,
  selectedMatch,
  stepMatch,
} from "./chatRules";
import { readMute, writeMute } from "./mute";
import { ReportDialog } from "./ReportDialog";
import { chatTexts } from "./texts";

const CHAT_TEXT_LIMIT = 150;
// Closer to the bottom than this, the history follows new lines.
const STICK_DISTANCE = 48;

export interface PublicChatProps {
  /** The room: "general" or a server id. */
  id: string;
  /** The signed-in player's account id. */
  viewer?: string | null;
  title: string;
}

interface Search {
  open: boolean;
  query: string;
  chosen: string | null;
}

const closedSearch: Search = { open: false, query: "", chosen: null };

/** A public chat room; another room or viewer is another view with nothing of this one's. */
export function PublicChat(props: PublicChatProps) {
  return <ChatRoom key={`${props.id}\n${props.viewer ?? ""}`} {...props} />;
}

function ChatRoom({ id, viewer, title }: PublicChatProps) {
  const viewerId = viewer ?? null;
  const [stored] = useState(() => (viewerId === null ? false : readMute(viewerId, id)));
  const [storageFailed, setStorageFailed] = useState(stored === null);
  const [view, change] = useReducer(changeChatView, null, () => initialChatView(viewerId, stored === true));
  const [pollError, setPollError] = useState<string | null>(null);
  const [sendError, setSendError] = useState<string | null>(null);
  const [compose, setCompose] = useState("");
  const [replyTo, setReplyTo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [search, setSearch] = useState<Search>(closedSearch);
  const [reported, setReported] = useState<ChatLine | null>(null);
  const busyRef = useRef(false);
  const logRef = useRef<ChatLog | null>(null);
  const historyRef = useRef<HTMLDivElement>(null);
  const composeRef = useRef<HTMLInputElement>(null);
  const searchButtonRef = useRef<HTMLButtonElement>(null);
  const live = useLive();
  const [outbox] = useState(() =>
    createChatOutbox((line) => communityRequest({ operation: "public_chat_send", postId: id, body: line })),
  );

  // A newer text the player typed meanwhile stays in the field.
  const deliver = useCallback((line: PendingLine) => {
    setReplyTo(null);
    setCompose((text) => (text.trim() === line.text.trim() ? "" : text));
    setSendError(null);
  }, []);

  useEffect(() => {
    const log = createChatLog({
      fetch: (request) =>
        communityRequest({ operation: "public_chat", postId: id, commentId: request.after, visibility: request.visibility }),
      onLines: (lines) => {
        change({ lines });
        const delivered = outbox.reconcile(lines);
        if (delivered !== null) deliver(delivered);
      },
      onError: (text) => setPollError(text === "" ? null : text),
      doc: document,
      win: window,
    });
    logRef.current = log;
    return () => {
      log.stop();
      logRef.current = null;
    };
  }, [id, outbox, deliver]);

  const lines = view.lines;
  const held = (lineId: string | null) => lineId === null || lines?.some((line) => line.id === lineId) === true;
  const lineOf = (lineId: string) => lines?.find((line) => line.id === lineId);
  const canSend = !busy && compose.trim() !== "" && held(replyTo);

  const toBottom = () => scrollToBottom(historyRef.current);
  useLayoutEffect(() => {
    if (view.stuck) scrollToBottom(historyRef.current);
  }, [view.lines, view.stuck]);

  const matches = search.open ? chatMatches(lines ?? [], search.query) : [];
  const selected = selectedMatch(matches, search.chosen);
  const selectedId = selected?.id ?? null;
  // The chosen match sits in the middle of the history.
  useLayoutEffect(() => {
    const history = historyRef.current;
    if (history === null || selectedId === null) return;
    const element = [...history.querySelectorAll<HTMLElement>("[data-line]")].find((entry) => entry.dataset.line === selectedId);
    if (element === undefined) return;
    const top = element.getBoundingClientRect().top - history.getBoundingClientRect().top + history.scrollTop;
    history.scrollTop = top - (history.clientHeight - element.offsetHeight) / 2;
  }, [selectedId]);

  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (busyRef.current || compose.trim() === "" || !held(replyTo)) return;
    busyRef.current = true;
    setBusy(true);
    setSendError(null);
    const outcome = await outbox.send(compose, replyTo);
    if (!live.current) return;
    if (outcome.kind === "delivered") deliver(outcome.line);
    else if (outcome.kind === "failed") setSendError(outcome.error);
    busyRef.current = false;
    setBusy(false);
    logRef.current?.refresh();
  };

  const toggleMute = () => {
    const muted = !view.muted;
    change({ muted });
    if (viewerId !== null && !writeMute(viewerId, id, muted)) setStorageFailed(true);
  };

  const closeSearch = () => {
    setSearch(closedSearch);
    searchButtonRef.current?.focus();
  };
  const step = (direction: -1 | 1) => setSearch((now) => ({ ...now, chosen: stepMatch(matches, selected, direction)?.id ?? null }));
  const searchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Escape") {
      // Only the search closes, not a panel around the chat.
      event.stopPropagation();
      closeSearch();
    } else if (event.key === "Enter") {
      event.preventDefault();
      step(event.shiftKey ? 1 : -1);
    }
  };
  let searchStatus: string = chatTexts.searchEmpty;
  if (search.query.trim() !== "")
    searchStatus = selected === null ? chatTexts.searchNone : chatTexts.searchPosition(matches.indexOf(selected) + 1, matches.length);

  const reply = (line: ChatLine) => {
    setReplyTo(line.id);
    composeRef.current?.focus();
  };
  const suggest = (text: string) => {
    setCompose(text);
    composeRef.current?.focus();
  };

  const general = id === GENERAL_ROOM;
  const welcome = general ? chatTexts.welcome.general : chatTexts.welcome.server;
  const { count } = view.seen;
  const muteLabel = view.muted ? chatTexts.unmute : chatTexts.mute;
  const error = sendError ?? pollError;
  const replied = replyTo === null ? undefined : lineOf(replyTo);

  return (
    <section className="launcher-chat" aria-label={title}>
      <header className="chat-header">
        <div className="chat-heading">
          <h2 className="chat-title ellipsis">{title}</h2>
          <p className="chat-note muted small">{general ? chatTexts.generalNote : chatTexts.serverNote}</p>
        </div>
        <div className="chat-tools">
          {!view.stuck && (count === 0 || view.muted) && (
            <button
              type="button"
              className="btn btn-sm launcher-chat-down"
              title={chatTexts.toLatest}
              aria-label={chatTexts.toLatest}
              onClick={toBottom}
            >
              ↓
            </button>
          )}
          {count > 0 && !view.muted && (
            <button type="button" className="btn btn-sm btn-secondary chat-new" aria-label={chatTexts.newLines(count)} onClick={toBottom}>
              {count} ↓
            </button>
          )}
          <button
            ref={searchButtonRef}
            type="button"
            className="btn btn-sm chat-tool"
            title={chatTexts.search}
            aria-label={chatTexts.search}
            aria-expanded={search.open}
            onClick={() => (search.open ? closeSearch() : setSearch({ ...closedSearch, open: true }))}
          >
            <Icon name="search" />
          </button>
          <button
            type="button"
            className={view.muted ? "btn btn-sm chat-tool chat-muted" : "btn btn-sm chat-tool"}
            title={muteLabel + chatTexts.onDevice}
            aria-label={muteLabel}
            onClick={toggleMute}
          >
            {chatTexts.muteShown}
          </button>
        </div>
      </header>
      {storageFailed && <p className="chat-session-note muted small">{chatTexts.muteSession}</p>}
      {search.open && (
        <div className="chat-search">
          <input
            className="input chat-search-field"
            autoFocus
            aria-label={chatTexts.searchField}
            placeholder={chatTexts.searchPlaceholder}
            maxLength={SEARCH_LIMIT}
            value={search.query}
            onChange={(event) => setSearch({ open: true, query: event.target.value, chosen: null })}
            onKeyDown={searchKey}
          />
          <span className="chat-search-status muted small" aria-live="polite">
            {searchStatus}
          </span>
          <button type="button" className="btn btn-sm" aria-label={chatTexts.previousMatch} disabled={matches.length < 2} onClick={() => step(-1)}>
            ↑
          </button>
          <button type="button" className="btn btn-sm" aria-label={chatTexts.nextMatch} disabled={matches.length < 2} onClick={() => step(1)}>
            ↓
          </button>
          <button type="button" className="btn btn-sm" aria-label={chatTexts.closeSearch} onClick={closeSearch}>
            ×
          </button>
        </div>
      )}
      {error !== null && (
        <p className="notice notice-error chat-error" role="alert">
          {error}
        </p>
      )}
      <div
        ref={historyRef}
        className="chat-history"
        role="log"
        aria-label={chatTexts.history}
        onScroll={(event) => change({ stuck: nearBottom(event.currentTarget, STICK_DISTANCE) })}
      >
        {lines === null && pollError === null && <p className="chat-loading muted">{chatTexts.loading}</p>}
        {lines !== null && lines.length === 0 && pollError === null && (
          <div className="chat-welcome">
            <h3 className="chat-welcome-title">{welcome.title}</h3>
            <p className="text-2">{welcome.text}</p>
            <div className="chat-suggestions">
              {welcome.suggestions.map((text) => (
                <button key={text} type="button" className="btn btn-sm" disabled={busy || compose !== ""} onClick={() => suggest(text)}>
                  {text}
                </button>
              ))}
            </div>
          </div>
        )}
        {lines?.map((line, index) => {
          const day = chatDay(line.created_at, lines[index - 1]?.created_at);
          const own = viewerId !== null && line.account_id === viewerId;
          const classes = ["chat-line", own ? "own" : "", line.id === selectedId ? "chat-match" : ""].filter(Boolean).join(" ");
          return (
            <Fragment key={line.id}>
              {day !== null && <p className="chat-day">{day}</p>}
              <article className={classes} data-line={line.id}>
                <ProfileAvatar name={line.display_name} url={line.avatar_url} />
                <div className="chat-bubble">
                  <p className="chat-meta">
                    <span className="chat-author ellipsis">{line.display_name}</span>
                    <span className="chat-source">{line.origin === "game" ? chatTexts.fromGame : chatTexts.fromBrenvo}</span>
                    <time className="chat-time" dateTime={line.created_at}>
                      {timeOfDay(line.created_at)}
                    </time>
                  </p>
                  {line.reply_to && <ChatQuote line={lineOf(line.reply_to)} />}
                  <p className="chat-body wrap-anywhere">{line.body}</p>
                  <div className="chat-actions">
                    <button
                      type="button"
                      className="link-btn chat-action"
                      aria-label={chatTexts.replyTo(line.display_name)}
                      disabled={busy}
                      onClick={() => reply(line)}
                    >
                      {chatTexts.reply}
                    </button>
                    {!own && (
                      <button
                        type="button"
                        className="link-btn chat-action"
                        aria-label={chatTexts.reportOf(line.display_name)}
                        onClick={() => setReported(line)}
                      >
                        {chatTexts.report}
                      </button>
                    )}
                  </div>
                </div>
              </article>
            </Fragment>
          );
        })}
      </div>
      {replyTo !== null && (
        <div className="chat-reply">
          <ChatQuote line={replied} />
          <button type="button" className="btn btn-sm" aria-label={chatTexts.cancelReply} onClick={() => setReplyTo(null)}>
            ×
          </button>
        </div>
      )}
      {lines !== null && (
        <form className="chat-compose" onSubmit={(event) => void send(event)}>
          <input
            ref={composeRef}
            className="input chat-compose-field"
            aria-label={chatTexts.field}
            placeholder={chatTexts.placeholder}
            maxLength={CHAT_TEXT_LIMIT}
            disabled={busy}
            value={compose}
            onChange={(event) => setCompose(event.target.value)}
          />
          <button type="submit" className="btn btn-primary" disabled={!canSend}>
            {busy ? chatTexts.sending : chatTexts.send}
          </button>
        </form>
      )}
      {reported !== null && <ReportDialog room={id} line={reported} onClose={() => setReported(null)} />}
    </section>
  );
}
