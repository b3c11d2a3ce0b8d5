import { t } from "../../dictionary/dictionary";
import { formatKop } from "../../records/money";
import type { LauncherProfile } from "../../records/types";
import { Icon } from "../../theme/Icon";
import { ProfileAvatar } from "./Avatar";
import { premiumUntil } from "./cards";
import { formatDayMonthYear, formatNumber } from "./format";
import { SiteLink } from "./SiteLink";

const LIFETIME = "Бессрочный премиум";

function PremiumBadge({ premium }: { premium: LauncherProfile["premium"] }) {
  if (premium.lifetime === true) return <span className="pill pill-warn">{LIFETIME}</span>;
  const until = premiumUntil(premium);
  if (until !== null) return <span className="pill pill-warn">{until}</span>;
  return <SiteLink page="premium">{t.profile.premiumSite}</SiteLink>;
}

/** The player's name, picture, premium, Steam link and wallet. */
export function ProfileHeader({
  profile,
  accountId,
  avatarUrl,
}: {
  profile: LauncherProfile;
  accountId: string;
  avatarUrl: string | null;
}) {
  const { account, premium, wallet } = profile;
  return (
    <section className="card profile-head">
      <ProfileAvatar key={accountId} name={account.display_name} url={avatarUrl} />
      <div className="profile-id">
        <div className="profile-name-row">
          <h1 className="profile-name wrap-anywhere">{account.display_name}</h1>
          <PremiumBadge premium={premium} />
        </div>
        <p className="small text-2 profile-line">
          {account.steam_linked ? (
            <span className="profile-steam">
              <Icon name="check" size={14} />
              {t.profile.steamOn}
            </span>
          ) : (
            t.profile.steamOff
          )}
          {" · "}
          {t.profile.since(formatDayMonthYear(account.created_at))}
        </p>
      </div>
      <div className="profile-wallet">
        <div className="wallet-tile">
          <span className="caption muted">{t.profile.balance}</span>
          <span className="wallet-value">{formatKop(wallet.balance_kop)}</span>
        </div>
        <div className="wallet-tile">
          <span className="caption muted">{t.profile.coins}</span>
          <span className="wallet-value">{formatNumber(wallet.coins)}</span>
        </div>
      </div>
    </section>
  );
}
