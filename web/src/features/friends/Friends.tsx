/*
 * The friends screen: the friends with the server each one plays on and a one-press join, the
 * requests both ways, the players met on the servers lately, the blocked players, the switch
 * that shows friends the player's own server, and the ways into the messages and the cards.
 */
import { useEffect, useRef, useState } from "react";
import { communityRequest, errorText } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { ScreenProps } from "../../shell/navigation";
import { useAnswer, useAppState, useLive } from "../../state";
import "../../theme/friends.css";
import { changeRelationship, SEARCH_LENGTH, type RelationshipAction } from "../players/directoryClient";
import { Conversation, Loaded, SocialProfile } from "../social/views";
import { FriendRow, type RowActions } from "./FriendRow";
import { friendLists, friendRows, incomingCount, readShowGameStatus, type FriendList, type PlayerRow } from "./friends";
import { joinFriendGame, type CancelHandle } from "./join";
import { friendTexts as f } from "./texts";
import { useFriendsPoll } from "./useFriendsPoll";

/** The messages view without a dialog, or with one friend's. */
const ALL_DIALOGS = "all";

const askShowGameStatus = () => communityRequest({ operation: "social_privacy" }).then(readShowGameStatus);
const askFriendGame = (accountId: string) => communityRequest({ operation: "friend_game", postId: accountId });

export function Friends({ navigate }: ScreenProps) {
  const connectServer = useAppState((s) => s.connectServer);
  const [cardId, setCardId] = useState<string | null>(null);
  const [conversation, setConversation] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [shownList, setShownList] = useState<FriendList>("friends");
  const [refresh, setRefresh] = useState(0);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [showGame, setShowGame] = useState<boolean | null>(null);
  const storedShowGame = useAnswer(askShowGameStatus);
  const joining = useRef<CancelHandle | null>(null);
  const live = useLive();
  const { players, fresh, loadError } = useFriendsPoll(cardId === null && conversation === null, refresh);

  // Leaving the screen cancels a running join, so its late outcome touches nothing.
  useEffect(
    () => () => {
      if (joining.current !== null) joining.current.cancelled = true;
    },
    [],
  );

  const raiseRefresh = () => setRefresh((count) => count + 1);

  /** One action at a time; afterwards the lists are asked for again at once. */
  const change = async (row: PlayerRow, action: RelationshipAction) => {
    if (busy) return;
    setBusy(true);
    setActionError(null);
    try {
      await changeRelationship(row.id, action === "remove" && row.status !== null ? { action, expected: row.status } : { action });
    } catch (failure) {
      if (live.current) setActionError(errorText(failure));
    } finally {
      if (live.current) {
        raiseRefresh();
        setBusy(false);
      }
    }
  };

  const presence = { fresh, failed: loadError !== null };
  const join = async (row: PlayerRow) => {
    if (busy || joining.current !== null || !presence.fresh || presence.failed) return;
    const handle: CancelHandle = { cancelled: false };
    joining.current = handle;
    setBusy(true);
    setActionError(null);
    try {
      await joinFriendGame(row, askFriendGame, (serverId) => connectServer(serverId), handle);
    } catch (failure) {
      if (!handle.cancelled) {
        setActionError(errorText(failure));
        raiseRefresh();
      }
    } finally {
      if (!handle.cancelled) {
        joining.current = null;
        setBusy(false);
      }
    }
  };

  const switchShowGame = async (show: boolean) => {
    if (busy) return;
    setBusy(true);
    setActionError(null);
    try {
      await communityRequest({ operation: "social_privacy_update", body: { show_game_status: show } });
      if (live.current) setShowGame(show);
    } catch (failure) {
      if (live.current) setActionError(errorText(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  };

  if (cardId !== null)
    return (
      <div className="screen friends">
        <Loaded>
          <SocialProfile accountId={cardId} onClose={() => setCardId(null)} />
        </Loaded>
      </div>
    );
  if (conversation !== null)
    return (
      <div className="screen friends">
        <button type="button" className="btn btn-sm friends-back" onClick={() => setConversation(null)}>
          {f.backToFriends}
        </button>
        <Loaded>
          <Conversation key={conversation} accountId={conversation === ALL_DIALOGS ? null : conversation} />
        </Loaded>
      </div>
    );

  const rows = friendRows(players, search, presence);
  const entries = rows[shownList];
  const incoming = incomingCount(players);
  const searching = search.trim() !== "";
  const switchValue = showGame ?? storedShowGame ?? null;
  const actions: RowActions = {
    openCard: (row) => setCardId(row.id),
    write: (row) => setConversation(row.id),
    join: (row) => void join(row),
    change: (row, action) => void change(row, action),
  };
  const chooseList = (list: FriendList) => {
    setShownList(list);
    setActionError(null);
  };
  const error = actionError ?? loadError;

  return (
    <div className="screen friends">
      <header className="screen-header friends-header">
        <h1 className="page-title">{t.nav.friends}</h1>
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => setConversation(ALL_DIALOGS)}>
          {f.messages}
        </button>
      </header>
      {incoming > 0 && (shownList !== "requests" || searching) && (
        <button
          type="button"
          className="btn btn-secondary friends-inbox"
          onClick={() => {
            setShownList("requests");
            setSearch("");
          }}
        >
          {f.incoming(incoming)}
          <span aria-hidden="true"> →</span>
        </button>
      )}
      <input
        className="input input-filter friends-search"
        type="search"
        aria-label={f.search}
        placeholder={f.searchPlaceholder}
        maxLength={SEARCH_LENGTH}
        value={search}
        onChange={(event) => setSearch(event.target.value)}
      />
      <div className="friends-tabs" role="group" aria-label={f.listsLabel}>
        {friendLists.map((list) => (
          <button key={list} type="button" className="friends-tab" aria-pressed={shownList === list} onClick={() => chooseList(list)}>
            {f.lists[list].label} <span className="friends-tab-count">{rows[list].length}</span>
          </button>
        ))}
      </div>
      {error !== null && (
        <p className="notice notice-error wrap-anywhere" role="alert">
          {error}
        </p>
      )}
      {players === null && loadError === null && <p className="muted">{f.loading}</p>}
      {shownList === "recent" && <p className="small text-2">{f.recentNote}</p>}
      {players !== null && entries.length === 0 && (
        <div className="card friends-empty">
          {searching ? (
            <>
              <h2 className="friends-empty-title">{f.noMatches}</h2>
              <button type="button" className="btn btn-sm" onClick={() => setSearch("")}>
                {f.clearSearch}
              </button>
            </>
          ) : (
            <>
              <h2 className="friends-empty-title">{f.lists[shownList].empty}</h2>
              {shownList === "friends" && (
                <>
                  <p className="text-2">{f.meetPlayers}</p>
                  <div className="friends-empty-actions">
                    <button type="button" className="btn btn-sm btn-secondary" onClick={() => navigate("community")}>
                      {f.toCommunity}
                    </button>
                    {rows.recent.length > 0 && (
                      <button type="button" className="btn btn-sm" onClick={() => chooseList("recent")}>
                        {f.toRecent}
                      </button>
                    )}
                  </div>
                </>
              )}
              {shownList === "recent" && (
                <div className="friends-empty-actions">
                  <button type="button" className="btn btn-sm btn-secondary" onClick={() => navigate("servers")}>
                    {f.chooseServer}
                  </button>
                </div>
              )}
            </>
          )}
        </div>
      )}
      {entries.length > 0 && (
        <ul className="friends-list">
          {entries.map((row) => (
            <FriendRow key={row.id} row={row} presence={presence} busy={busy} actions={actions} />
          ))}
        </ul>
      )}
      {switchValue !== null && (
        <label className="friends-switch">
          <input type="checkbox" checked={switchValue} disabled={busy} onChange={(event) => void switchShowGame(event.target.checked)} />
          {f.showGame}
        </label>
      )}
    </div>
  );
}
