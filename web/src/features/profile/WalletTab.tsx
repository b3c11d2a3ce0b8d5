import { t } from "../../dictionary/dictionary";
import { formatKop } from "../../records/money";
import type { LauncherProfile } from "../../records/types";
import { ParticipantCard, premiumUntil } from "./cards";
import { formatNumber } from "./format";
import { SiteLink } from "./SiteLink";

const PREMIUM = "Премиум";
const LIFETIME = "Бессрочно";

export function WalletTab({ profile }: { profile: LauncherProfile }) {
  const { wallet, premium } = profile;
  const lifetime = premium.lifetime === true;
  return (
    <div className="profile-grid">
      <section className="card profile-card">
        <h3 className="profile-card-title">{t.profile.balance}</h3>
        <p className="stat-number">{formatKop(wallet.balance_kop)}</p>
        <p className="text-2">{t.profile.balanceLead}</p>
        <SiteLink page="balance">{t.profile.topUp}</SiteLink>
      </section>
      <section className="card profile-card">
        <h3 className="profile-card-title">{t.profile.coins}</h3>
        <p className="stat-number">{formatNumber(wallet.coins)}</p>
        <p className="text-2">{t.profile.coinsLead}</p>
        <SiteLink page="coins">{t.profile.buyCoins}</SiteLink>
      </section>
      <section className="card profile-card">
        <h3 className="profile-card-title">{PREMIUM}</h3>
        <p className="profile-premium">{lifetime ? LIFETIME : (premiumUntil(premium) ?? t.profile.noPremium)}</p>
        <p className="text-2">{t.profile.premiumPerks}</p>
        {!lifetime && (
          <SiteLink page="premium">{premium.active ? t.profile.extend : t.profile.buyPremium}</SiteLink>
        )}
      </section>
      <ParticipantCard />
      <p className="small muted profile-note">{t.profile.moneyNote}</p>
    </div>
  );
}
