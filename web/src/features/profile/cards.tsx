// The cards that more than one tab of the profile shows.
import { t } from "../../dictionary/dictionary";
import type { LauncherProfile } from "../../records/types";
import { formatDayMonth } from "./format";
import { SiteLink } from "./SiteLink";

const PARTICIPANT = {
  title: "Бонусы для девушек",
  text: "Бессрочный VIP на пабликах BRENVO после одобрения заявки.",
  link: "Заявка и настройки",
};

/** The participants' programme; `wide` across the whole grid. */
export function ParticipantCard({ wide = false }: { wide?: boolean }) {
  return (
    <section className={wide ? "card profile-card profile-card-wide" : "card profile-card"}>
      <h3 className="profile-card-title">{PARTICIPANT.title}</h3>
      <p className="text-2">{PARTICIPANT.text}</p>
      <SiteLink page="participant">{PARTICIPANT.link}</SiteLink>
    </section>
  );
}

/** "★ Премиум до {date}" for premium that runs until a known day, else null. */
export function premiumUntil(premium: LauncherProfile["premium"]): string | null {
  return premium.active && premium.until ? t.profile.premiumUntil(formatDayMonth(premium.until)) : null;
}
