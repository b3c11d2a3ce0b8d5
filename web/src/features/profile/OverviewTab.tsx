import { t } from "../../dictionary/dictionary";
import type { LauncherProfile, MixRecent, PlayerStats } from "../../records/types";
import { ParticipantCard } from "./cards";
import { formatDecimal, formatNumber, formatRelativeDay, percentOf, wordFor } from "./format";
import { SiteLink } from "./SiteLink";
import { StatTile } from "../../theme/StatTile";

const MINUS = "\u2212";

function kd(stats: PlayerStats): string {
  return formatDecimal(stats.deaths === 0 ? stats.kills : stats.kills / stats.deaths);
}

function PublicCard({ stats, steamLinked, now }: { stats: PlayerStats | null; steamLinked: boolean; now: Date }) {
  if (!steamLinked)
    return (
      <section className="card profile-card">
        <h3 className="profile-card-title">{t.profile.noSteamTitle}</h3>
        <p className="text-2">{t.profile.noSteamText}</p>
        <SiteLink page="link_steam">{t.profile.linkSteam}</SiteLink>
      </section>
    );
  if (stats === null)
    return (
      <section className="card profile-card">
        <h3 className="profile-card-title">{t.profile.noGamesTitle}</h3>
        <p className="text-2">{t.profile.noGamesText}</p>
      </section>
    );
  const headshots = percentOf(stats.headshots, stats.kills);
  const last = stats.last_played_at ? ` · ${t.profile.lastPlayed(formatRelativeDay(stats.last_played_at, now, false))}` : "";
  return (
    <section className="card profile-card">
      <h3 className="profile-card-title">
        {t.profile.pub} <span className="profile-card-lead">{t.profile.pubLead}</span>
      </h3>
      <div className="stat-tiles">
        <StatTile label={t.profile.rating} value={formatNumber(stats.rating)} />
        <StatTile
          label={t.profile.place}
          value={stats.place === null ? "—" : `#${formatNumber(stats.place)}`}
          note={stats.place === null ? t.profile.notInTop : t.profile.of(formatNumber(stats.total))}
        />
        <StatTile label={t.profile.kd} value={kd(stats)} />
        <StatTile label={t.profile.hs} value={headshots === null ? "—" : `${headshots}%`} />
      </div>
      <p className="small text-2">
        {t.profile.pubLine(formatNumber(stats.kills), formatNumber(stats.deaths), formatNumber(stats.duels))}
        {last}
      </p>
    </section>
  );
}

function delta(change: number | null): { text: string; className?: string } {
  if (change === null || typeof change !== "number") return { text: "" };
  if (change > 0) return { text: `+${formatNumber(change)}`, className: "delta-up" };
  if (change < 0) return { text: `${MINUS}${formatNumber(-change)}`, className: "delta-down" };
  return { text: "0" };
}

function MatchRow({ match, now }: { match: MixRecent; now: Date }) {
  const score = `${match.score_us} : ${match.score_them}`;
  const change = delta(match.delta);
  // A match left early counts as lost, whatever the team's result.
  const won = match.result === "win" && match.left !== true;
  return (
    <tr>
      <td className="muted">{formatRelativeDay(match.ended_at, now)}</td>
      <td className="mix-map ellipsis">{match.map}</td>
      <td className={won ? "mix-result mix-win" : "mix-result"}>
        {match.left === true ? (
          <>
            {t.profile.leftMatch}
            <br />
            {`${t.profile.teamScore} ${score}`}
          </>
        ) : (
          `${wordFor(t.profile.result, match.result)} ${score}`
        )}
      </td>
      <td className={change.className === undefined ? "num" : `num ${change.className}`}>{change.text}</td>
    </tr>
  );
}

function MixCard({ mix, now }: { mix: LauncherProfile["mix"]; now: Date }) {
  const title = (
    <h3 className="profile-card-title">
      {t.profile.mix} <span className="profile-card-lead">{t.profile.mixLead}</span>
    </h3>
  );
  if (mix === null)
    return (
      <section className="card profile-card">
        {title}
        <p className="text-2">{t.profile.noMix}</p>
        <SiteLink page="servers_5x5">{t.profile.find5x5}</SiteLink>
      </section>
    );
  const wins = percentOf(mix.wins, mix.matches);
  const recent = Array.isArray(mix.recent) ? mix.recent : [];
  return (
    <section className="card profile-card">
      {title}
      <div className="stat-tiles">
        <StatTile label={t.profile.elo} value={formatNumber(mix.rating)} />
        <StatTile
          label={t.profile.place}
          value={mix.place === null ? "—" : `#${formatNumber(mix.place)}`}
          note={
            mix.place === null
              ? t.profile.mixMore(Math.max(mix.min_matches - mix.matches, 0))
              : t.profile.of(formatNumber(mix.total))
          }
        />
        <StatTile label={t.profile.matches} value={formatNumber(mix.matches)} />
        <StatTile label={t.profile.wins} value={formatNumber(mix.wins)} note={wins === null ? null : `${wins}%`} />
      </div>
      {recent.length > 0 && (
        <div className="table-scroll">
          <table className="table mix-table">
            <tbody>
              {recent.map((match, index) => (
                <MatchRow key={`${match.match_id}:${index}`} match={match} now={now} />
              ))}
            </tbody>
          </table>
        </div>
      )}
    </section>
  );
}

export function OverviewTab({ profile }: { profile: LauncherProfile }) {
  const now = new Date();
  return (
    <div className="profile-grid">
      <ParticipantCard wide />
      <PublicCard stats={profile.stats} steamLinked={profile.account.steam_linked} now={now} />
      <MixCard mix={profile.mix} now={now} />
    </div>
  );
}
