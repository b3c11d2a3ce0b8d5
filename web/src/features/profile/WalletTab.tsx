import type { ReactNode } from "react";
import { t } from "../../dictionary/dictionary";
import { formatKop } from "../../records/money";
import type { LauncherProfile } from "../../records/types";
import { ParticipantCard, premiumUntil } from "./cards";
import { formatNumber } from "./format";
import { SiteLink } from "./SiteLink";

const PREMIUM = "Премиум";
const LIFETIME = "Бессрочно";

function WalletCard({
  title,
  value,
  lead,
  premium = false,
  children,
}: {
  title: string;
  value: string;
  lead: string;
  premium?: boolean;
  children?: ReactNode;
}) {
  return (
    <section className="card profile-card">
      <h3 className="profile-card-title">{title}</h3>
      <p className={premium ? "stat-number profile-premium" : "stat-number"}>{value}</p>
      <p className="text-2">{lead}</p>
      {children}
    </section>
  );
}

export function WalletTab({ profile }: { profile: LauncherProfile }) {
  const { wallet, premium } = profile;
  const lifetime = premium.lifetime === true;
  return (
    <div className="profile-grid">
      <WalletCard title={t.profile.balance} value={formatKop(wallet.balance_kop)} lead={t.profile.balanceLead}>
        <SiteLink page="balance">{t.profile.topUp}</SiteLink>
      </WalletCard>
      <WalletCard title={t.profile.coins} value={formatNumber(wallet.coins)} lead={t.profile.coinsLead}>
        <SiteLink page="coins">{t.profile.buyCoins}</SiteLink>
      </WalletCard>
      <WalletCard
        premium
        title={PREMIUM}
        value={lifetime ? LIFETIME : (premiumUntil(premium) ?? t.profile.noPremium)}
        lead={t.profile.premiumPerks}
      >
        {!lifetime && <SiteLink page="premium">{premium.active ? t.profile.extend : t.profile.buyPremium}</SiteLink>}
      </WalletCard>
      <ParticipantCard />
      <p className="small muted profile-note">{t.profile.moneyNote}</p>
    </div>
  );
}
