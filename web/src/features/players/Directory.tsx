/*
 * The player directory: the players who look for company, by the kind of game they want, with
 * the search by nick or profile id, friend requests and the player's own listing; and its
 * preview of three such players for the community feed.
 */
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorText } from "../../bridge";
import type { DirectoryEntry, DirectoryMode, DirectoryPage } from "../../records/types";
import { useLive } from "../../state";
import "../../theme/directory.css";
import { narrowed, nextOwnMode, ownButton, PREVIEW_SHOWN, requestAction, requestStatus, SEARCH_DELAY, type OwnMode } from "./directory";
import { DIRECTORY_STEP, SEARCH_LENGTH, type DirectoryClient } from "./directoryClient";
import { CHAT_PATH, FRIENDS_PATH, PLAYERS_PATH, profilePath, SERVERS_PATH, type LinkRenderer, type PictureRenderer } from "./links";
import { directoryModes, directoryTexts as d } from "./texts";

const LOOKING_ANCHOR = "looking";

export interface DirectoryProps {
  /** The signed-in player: name, account id and avatar address. */
  name: string;
  accountId: string;
  avatarUrl: string | null;
  client: DirectoryClient;
  picture: PictureRenderer;
  link: LinkRenderer;
  searchIcon?: ReactNode;
}

/** A player of the directory or the preview: a link to the card with picture, name and mode. */
function PlayerLink({ entry, size, picture, link }: { entry: DirectoryEntry; size: number; picture: PictureRenderer; link: LinkRenderer }) {
  return link(
    profilePath(entry.id),
    "player-link",
    <>
      {picture(entry.display_name, entry.avatar_url, size)}
      <span className="player-text">
        <span className="player-name ellipsis">{entry.display_name}</span>
        <span className="player-mode muted small">{d.modes[entry.mode]}</span>
      </span>
    </>,
  );
}

export function Directory({ name, accountId, avatarUrl, client, picture, link, searchIcon }: DirectoryProps) {
  const [search, setSearch] = useState("");
  const [mode, setMode] = useState<DirectoryMode | "">("");
  const [offset, setOffset] = useState(0);
  const [reload, setReload] = useState(0);
  const [answer, setAnswer] = useState<DirectoryPage | null>(null);
  const [ownMode, setOwnMode] = useState<OwnMode>(undefined);
  const [chosen, setChosen] = useState<DirectoryMode>("any");
  const [busy, setBusy] = useState(false);
  const [status, setStatus] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(true);
  const live = useLive();
  const looking = useRef<HTMLElement>(null);

  // Each query drops the one before it: a waiting one never runs, an answered one is ignored.
  useEffect(() => {
    let current = true;
    const run = () =>
      client.list(search.trim(), offset, mode).then(
        (page) => {
          if (!current) return;
          setAnswer(page);
          setOwnMode(page.mode);
          if (page.mode !== null) setChosen(page.mode);
          setLoading(false);
        },
        (failure: unknown) => {
          if (!current) return;
          setAnswer(null);
          setError(errorText(failure));
          setLoading(false);
        },
      );
    const timer = search === "" ? undefined : setTimeout(run, SEARCH_DELAY);
    if (timer === undefined) void run();
    return () => {
      current = false;
      clearTimeout(timer);
    };
  }, [client, search, mode, offset, reload]);

  const query = (from: number) => {
    setError(null);
    setStatus(null);
    setOffset(from);
    setLoading(true);
    setReload((count) => count + 1);
  };

  /** Runs one change at a time; its failure is the error, the entries stay. */
  const change = async (send: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    setStatus(null);
    try {
      await send();
    } catch (failure) {
      if (live.current) setError(errorText(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const request = (entry: DirectoryEntry) =>
    change(async () => {
      const answered = await client.action(entry.id, requestAction(entry.relationship));
      if (!live.current) return;
      // A missing answer counts as the request having been sent, as on the player card.
      const relationship = answered.relationship ?? "outgoing";
      setAnswer((page) => page && { ...page, items: page.items.map((item) => (item.id === entry.id ? { ...item, relationship } : item)) });
      setStatus(requestStatus(relationship));
    });

  const saveListing = () =>
    change(async () => {
      const next = nextOwnMode(chosen, ownMode);
      await client.visibility(next);
      if (!live.current) return;
      setOwnMode(next);
      query(0);
      setStatus(next === null ? d.unlisted : d.listed);
    });

  const isNarrowed = narrowed(search, mode, offset);
  const listingLocked = busy || loading || ownMode === undefined;
  const button = ownButton(chosen, ownMode);
  let ownLine: string = d.checking;
  if (ownMode === null) ownLine = d.hidden;
  else if (ownMode !== undefined) ownLine = d.inCatalog + d.modes[ownMode];

  return (
    <div className="players">
      <div className="players-main">
        <header className="players-header">
          <h2 className="players-title">{d.heading}</h2>
          <a
            className="link-btn"
            href={`#${LOOKING_ANCHOR}`}
            onClick={(event) => {
              // The page keeps its address: the block comes into view instead.
              event.preventDefault();
              looking.current?.scrollIntoView({ block: "start" });
            }}
          >
            {d.toLooking}
          </a>
        </header>
        <p className="text-2">{d.lead}</p>
        <label className="players-search">
          {searchIcon}
          <input
            className="input input-filter"
            type="search"
            aria-label={d.search}
            placeholder={d.searchPlaceholder}
            maxLength={SEARCH_LENGTH}
            disabled={busy}
            value={search}
            onChange={(event) => {
              setSearch(event.target.value);
              query(0);
            }}
          />
        </label>
        <div className="players-filters" role="group" aria-label={d.filters}>
          {(["", ...directoryModes] as const).map((entry) => (
            <button
              key={entry}
              type="button"
              className="btn btn-sm"
              aria-pressed={mode === entry}
              disabled={busy}
              onClick={() => {
                setMode(entry);
                query(0);
              }}
            >
              {entry === "" ? d.allModes : d.modes[entry]}
            </button>
          ))}
        </div>
        {error !== null && (
          <div className="notice notice-error players-error" role="alert">
            <span className="wrap-anywhere">{error}</span>
            <button type="button" className="link-btn" onClick={() => query(offset)}>
              {d.retry}
            </button>
          </div>
        )}
        <p className="players-status muted small" role="status">
          {loading ? d.loading : status}
        </p>
        {answer !== null && !loading && (
          <>
            {answer.items.length === 0 ? (
              <div className="card players-empty">
                <h3 className="players-empty-title">{isNarrowed ? d.noMatches : d.emptyTitle}</h3>
                <p className="text-2">{isNarrowed ? d.noMatchesText : d.emptyText}</p>
                <div className="players-empty-actions">
                  {isNarrowed && (
                    <button
                      type="button"
                      className="btn btn-sm"
                      onClick={() => {
                        setSearch("");
                        setMode("");
                        query(0);
                      }}
                    >
                      {d.reset}
                    </button>
                  )}
                  {link(CHAT_PATH, "btn btn-sm btn-secondary", d.openChat)}
                  {link(SERVERS_PATH, "btn btn-sm", d.servers)}
                </div>
              </div>
            ) : (
              <ul className="players-list">
                {answer.items.map((entry) => (
                  <li key={entry.id} className="card player-entry">
                    <PlayerLink entry={entry} size={46} picture={picture} link={link} />
                    {entry.relationship === "friends" ? (
                      link(FRIENDS_PATH, "btn btn-sm", d.inFriends)
                    ) : (
                      <button
                        type="button"
                        className={entry.relationship === "incoming" ? "btn btn-sm btn-primary" : "btn btn-sm"}
                        disabled={busy || entry.relationship === "outgoing"}
                        onClick={() => void request(entry)}
                      >
                        {entry.relationship === "outgoing" ? d.requested : entry.relationship === "incoming" ? d.accept : d.add}
                      </button>
                    )}
                  </li>
                ))}
              </ul>
            )}
            {(offset > 0 || answer.more) && (
              <div className="players-pager">
                {offset > 0 && (
                  <button type="button" className="btn btn-sm" disabled={busy} onClick={() => query(Math.max(0, offset - DIRECTORY_STEP))}>
                    {d.back}
                  </button>
                )}
                {answer.more && (
                  <button type="button" className="btn btn-sm" disabled={busy} onClick={() => query(offset + DIRECTORY_STEP)}>
                    {d.forward}
                  </button>
                )}
              </div>
            )}
          </>
        )}
      </div>
      <section ref={looking} id={LOOKING_ANCHOR} className="card players-looking" aria-label={d.looking}>
        <h3 className="players-looking-title">{d.looking}</h3>
        <div className="players-me">
          {picture(name, avatarUrl, 42)}
          <span className="player-text">
            <span className="player-name ellipsis">{name}</span>
            <span className="muted small">{ownLine}</span>
          </span>
        </div>
        <p className="small text-2">{d.lookingNote}</p>
        <label className="players-choice">
          <span className="small">{d.wantToPlay}</span>
          <span className="select">
            <select value={chosen} disabled={listingLocked} onChange={(event) => setChosen(event.target.value as DirectoryMode)}>
              {directoryModes.map((entry) => (
                <option key={entry} value={entry}>
                  {d.modes[entry]}
                </option>
              ))}
            </select>
          </span>
        </label>
        <button
          type="button"
          className={button === "hide" ? "btn" : "btn btn-primary"}
          disabled={listingLocked}
          onClick={() => void saveListing()}
        >
          {button === "hide" ? d.hide : button === "save" ? d.saveMode : d.addSelf}
        </button>
        {ownMode !== null && ownMode !== undefined && chosen !== ownMode && (
          <button type="button" className="link-btn" onClick={() => setChosen(ownMode)}>
            {d.cancelChoice}
          </button>
        )}
        <details className="players-id">
          <summary>{d.myId}</summary>
          <p className="mono select-all wrap-anywhere">{accountId}</p>
        </details>
      </section>
    </div>
  );
}

export interface PlayerPreviewProps {
  client: DirectoryClient;
  picture: PictureRenderer;
  link: LinkRenderer;
}

/** Three players who look for company; nothing but the invitation to look when that fails. */
export function PlayerPreview({ client, picture, link }: PlayerPreviewProps) {
  const [entries, setEntries] = useState<DirectoryEntry[]>([]);
  useEffect(() => {
    let live = true;
    client.list("", 0, "").then(
      (page) => live && setEntries(page.items.slice(0, PREVIEW_SHOWN)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [client]);

  return (
    <section className="card players-preview" aria-label={d.previewRegion}>
      <header className="players-preview-header">
        <h2 className="players-preview-title">{entries.length > 0 ? d.previewTitle : d.previewEmptyTitle}</h2>
        {link(PLAYERS_PATH, "link-btn", d.findPlayers)}
      </header>
      {entries.length > 0 ? (
        <ul className="players-preview-list">
          {entries.map((entry) => (
            <li key={entry.id}>
              <PlayerLink entry={entry} size={38} picture={picture} link={link} />
            </li>
          ))}
        </ul>
      ) : (
        <p className="text-2">{d.previewEmpty}</p>
      )}
    </section>
  );
}
