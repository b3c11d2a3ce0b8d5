import { useEffect, useState } from "react";
import { logout, profile as fetchProfile } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { LauncherProfile } from "../../records/types";
import { useAppState } from "../../state";
import { InventoryTab } from "./InventoryTab";
import { LoginView } from "./LoginView";
import { OverviewTab } from "./OverviewTab";
import { ProfileHeader } from "./ProfileHeader";
import { SiteLink } from "./SiteLink";
import { WalletTab } from "./WalletTab";

const tabs = ["overview", "inventory", "wallet"] as const;
type Tab = (typeof tabs)[number];

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null;

/** The parts every view of the profile reads; a record without them cannot be shown. */
function isProfile(value: unknown): value is LauncherProfile {
  return (
    isObject(value) &&
    isObject(value.account) &&
    isObject(value.premium) &&
    isObject(value.wallet) &&
    (value.stats === null || isObject(value.stats)) &&
    (value.mix === null || isObject(value.mix))
  );
}

// A load's outcome, kept with the load it answers so that an older one is never shown.
type Loaded = { load: string; profile: LauncherProfile | null | "failed" };

/**
 * The signed-in player's profile with its tabs, or the sign-in for a guest. The profile is read
 * again for every other account (and on "Повторить"); re-reading the same account changes
 * nothing here.
 */
export function Profile() {
  const { account, refreshAccount } = useAppState((s) => ({ account: s.account, refreshAccount: s.refreshAccount }));
  const [loaded, setLoaded] = useState<Loaded | null>(null);
  const [attempt, setAttempt] = useState(0);
  const [tab, setTab] = useState<Tab>("overview");
  const accountKey = account ? JSON.stringify([account.id, account.display_name, account.avatar_url]) : null;
  const load = accountKey === null ? null : `${accountKey}#${attempt}`;

  useEffect(() => {
    if (load === null) return;
    let live = true;
    fetchProfile().then(
      (answer) => {
        if (!live) return;
        setLoaded({ load, profile: answer === null || isProfile(answer) ? answer : "failed" });
        // The sign-in has ended: reading the account again turns the screen into the sign-in.
        if (answer === null) refreshAccount();
      },
      () => live && setLoaded({ load, profile: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [load, refreshAccount]);

  if (account === undefined) return null;
  if (account === null) return <LoginView />;
  const profile = loaded !== null && loaded.load === load ? loaded.profile : undefined;
  if (profile === undefined) return <p className="screen-loading muted">{t.home.loading}</p>;
  // Also a profile of nobody while the account still reads signed in: there is nothing to show.
  if (profile === "failed" || profile === null)
    return (
      <div className="screen profile">
        <h1 className="page-title">{t.profile.title}</h1>
        <p className="notice text-2">
          {t.profile.loadFailed}{" "}
          <button type="button" className="link-btn" onClick={() => setAttempt((n) => n + 1)}>
            {t.profile.retry}
          </button>
        </p>
      </div>
    );

  return (
    <div className="screen profile">
      <ProfileHeader profile={profile} accountId={account.id} avatarUrl={account.avatar_url} />
      <div className="profile-bar">
        <div className="profile-tabs" role="tablist" aria-label={t.profile.title}>
          {tabs.map((id) => (
            <button
              key={id}
              type="button"
              role="tab"
              className="profile-tab"
              aria-selected={tab === id}
              onClick={() => setTab(id)}
            >
              {t.profile.tabs[id]}
            </button>
          ))}
        </div>
        <span className="profile-bar-end">
          <SiteLink page="profile">{t.profile.onSite}</SiteLink>
          <button
            type="button"
            className="btn btn-sm btn-danger-text"
            onClick={() => void logout().then(refreshAccount, refreshAccount)}
          >
            {t.profile.logout}
          </button>
        </span>
      </div>
      <div role="tabpanel" aria-label={t.profile.tabs[tab]}>
        {tab === "overview" && <OverviewTab profile={profile} />}
        {tab === "inventory" && <InventoryTab />}
        {tab === "wallet" && <WalletTab profile={profile} />}
      </div>
    </div>
  );
}
