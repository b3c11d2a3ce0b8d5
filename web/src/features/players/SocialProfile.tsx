/*
 * The player card: one's own or another player's, with the friend request and the block, the
 * public statistics and, on one's own card, who may see them.
 */
import { useEffect, useState } from "react";
import { communityRequest, errorText } from "../../bridge";
import { useLive } from "../../state";
import { StatTile } from "../../theme/StatTile";
import "../../theme/card.css";
import { ProfileAvatar } from "../profile/Avatar";
import { formatNumber } from "../profile/format";
import { afterRequest, canBlock, killsPerDeath, readCard, statsVisibilities, type Card, type StatsVisibility } from "./card";
import { changeRelationship } from "./directoryClient";
import { cardTexts as p } from "./texts";

export interface SocialProfileProps {
  accountId: string;
  onClose: () => void;
}

interface Note {
  text: string;
  error: boolean;
}

/** The card of one player; another account id is another card with nothing of this one's. */
export function SocialProfile(props: SocialProfileProps) {
  return <PlayerCard key={props.accountId} {...props} />;
}

function PlayerCard({ accountId, onClose }: SocialProfileProps) {
  const [card, setCard] = useState<Card | null>(null);
  const [note, setNote] = useState<Note | null>(null);
  const [busy, setBusy] = useState(false);
  const [blocked, setBlocked] = useState(false);
  const [reload, setReload] = useState(0);
  const live = useLive();

  useEffect(() => {
    let current = true;
    communityRequest({ operation: "social_profile", postId: accountId }).then(
      (answer) => current && setCard(readCard(answer)),
      (failure: unknown) => current && setNote({ text: errorText(failure), error: true }),
    );
    return () => {
      current = false;
    };
  }, [accountId, reload]);

  const runAction = async (send: (shown: Card) => Promise<void>) => {
    if (card === null || busy) return;
    setBusy(true);
    setNote(null);
    try {
      await send(card);
    } catch (failure) {
      if (live.current) setNote({ text: errorText(failure), error: true });
    } finally {
      if (live.current) setBusy(false);
    }
  };

  const request = () =>
    runAction(async (shown) => {
      const { relationship } = await changeRelationship(accountId, { action: "request" });
      if (live.current) setCard(afterRequest(shown, relationship));
    });
  const block = () =>
    runAction(async () => {
      await changeRelationship(accountId, { action: "block" });
      if (!live.current) return;
      setCard(null);
      setBlocked(true);
    });
  const choosePrivacy = (profile_stats: StatsVisibility) =>
    runAction(async (shown) => {
      await communityRequest({ operation: "social_privacy_update", body: { profile_stats } });
      if (!live.current) return;
      setCard({ ...shown, profile_stats });
      setNote({ text: p.saved, error: false });
    });

  let content;
  if (blocked) content = <p className="player-card-blocked">{p.blocked}</p>;
  else if (card === null)
    content = (
      <div className="player-card-waiting">
        <p className={note?.error ? "notice notice-error wrap-anywhere" : "muted"} role={note?.error ? "alert" : undefined}>
          {note?.text ?? p.loading}
        </p>
        {note?.error && (
          <button
            type="button"
            className="btn btn-sm"
            onClick={() => {
              setNote(null);
              setReload((count) => count + 1);
            }}
          >
            {p.retry}
          </button>
        )}
      </div>
    );
  else content = <CardBody card={card} busy={busy} note={note} onRequest={request} onBlock={block} onPrivacy={choosePrivacy} />;

  return (
    <section className="player-card" aria-label={p.region}>
      <button type="button" className="btn btn-sm player-card-back" onClick={onClose}>
        {p.back}
      </button>
      {content}
    </section>
  );
}

function CardBody({
  card,
  busy,
  note,
  onRequest,
  onBlock,
  onPrivacy,
}: {
  card: Card;
  busy: boolean;
  note: Note | null;
  onRequest: () => void;
  onBlock: () => void;
  onPrivacy: (value: StatsVisibility) => void;
}) {
  const blockable = canBlock(card);
  const { stats } = card;
  return (
    <>
      <div className="player-card-band">
        <ProfileAvatar name={card.display_name} url={card.avatar_url} />
        <div className="player-card-identity">
          {card.mine && <p className="pill pill-accent">{p.mine}</p>}
          <h2 className="player-card-name wrap-anywhere">{card.display_name}</h2>
          {card.participant_badge && <p className="pill pill-warn">{p.badge}</p>}
          {card.looking_for !== null && <p className="text-2">{p.lookingFor + p.modes[card.looking_for]}</p>}
          {card.relationship !== null && <p className="text-2">{p.relationships[card.relationship]}</p>}
        </div>
      </div>
      {(card.can_request || blockable || card.relationship !== null) && (
        <div className="player-card-actions">
          {card.can_request && (
            <button type="button" className="btn btn-primary" disabled={busy} onClick={onRequest}>
              {p.request}
            </button>
          )}
          {blockable && (
            <button type="button" className="btn btn-danger" disabled={busy} onClick={onBlock}>
              {p.block}
            </button>
          )}
        </div>
      )}
      <section className="player-card-stats" aria-label={p.stats}>
        <h3 className="section-title">{p.stats}</h3>
        {stats === null ? (
          <p className="text-2">{card.mine ? p.noStatsOwn : p.noStats}</p>
        ) : (
          <div className="player-card-tiles">
            <StatTile label={p.rating} value={formatNumber(stats.rating)} />
            <StatTile label={p.roundsWon} value={formatNumber(stats.rounds_won)} />
            <StatTile label={p.kd} value={killsPerDeath(stats.kills, stats.deaths)} />
            <StatTile label={p.assists} value={formatNumber(stats.assists)} />
          </div>
        )}
      </section>
      {card.mine && card.profile_stats !== null && (
        <div className="player-card-privacy">
          <label className="player-card-choice">
            <span>{p.privacy}</span>
            <span className="select">
              <select value={card.profile_stats} disabled={busy} onChange={(event) => onPrivacy(event.target.value as StatsVisibility)}>
                {statsVisibilities.map((value) => (
                  <option key={value} value={value}>
                    {p.visibility[value]}
                  </option>
                ))}
              </select>
            </span>
          </label>
          <p className="small muted">{p.privacyNote}</p>
        </div>
      )}
      {note !== null && (
        <p className={note.error ? "notice notice-error wrap-anywhere" : "notice notice-good"} role={note.error ? "alert" : "status"}>
          {note.text}
        </p>
      )}
    </>
  );
}
