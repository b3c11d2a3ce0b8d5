import { Suspense, useEffect, useState } from "react";
import { appInfo, onDeepLink, takePendingLink } from "../bridge";
import { t } from "../dictionary/dictionary";
import { LaunchButton } from "../features/launch/LaunchButton";
import { UpdateBanner } from "../features/launch/UpdateBanner";
import { Onboarding } from "../features/onboarding/Onboarding";
import { QuickSocialPanel } from "../features/social/QuickSocialPanel";
import { useAnswer, useAppState, useSubscription } from "../state";
import { Icon } from "../theme/Icon";
import { Logo } from "../theme/Logo";
import { ConnectDialog } from "./ConnectDialog";
import type { ScreenId } from "./navigation";
import { screens } from "./screens";

// The navigation column's name for screen readers.
const NAV_LABEL = "Разделы";

/**
 * The window's frame: the navigation column, the main area and the connect dialog. Until the
 * player has chosen how to play, the onboarding takes the place of the column and the screens.
 */
export function Shell() {
  const { account, alerts, accountKey, game, choicePending } = useAppState((s) => ({
    account: s.account,
    alerts: s.prefs?.message_alerts === true,
    accountKey: s.account?.id ?? "guest",
    game: s.game,
    choicePending: s.prefs !== null && !s.prefs.play_choice_done,
  }));
  const [screenId, setScreenId] = useState<ScreenId>("home");
  // Set by the install actions: the onboarding again, although a choice was made before.
  const [onboardingForced, setOnboardingForced] = useState(false);
  const version = useAnswer(appInfo)?.version ?? null;
  const [pendingId, setPendingId] = useState<string | null>(null);

  // A connect link opens the server list with the dialog for its server.
  const openLink = (id: unknown) => {
    if (typeof id !== "string" || id === "") return;
    setScreenId("servers");
    setPendingId(id);
  };
  // The link may have started the launcher before the page was there to hear it.
  useEffect(() => {
    let live = true;
    takePendingLink().then(
      (id) => {
        if (live) openLink(id);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  useSubscription(onDeepLink, (id) => {
    // The event carries the id; taking it only empties the launcher's slot.
    takePendingLink().catch(() => {});
    openLink(id);
  });

  const openOnboarding = () => setOnboardingForced(true);
  const finishOnboarding = () => {
    setOnboardingForced(false);
    setScreenId("servers");
  };
  const onboarding = choicePending || onboardingForced;

  const screen = screens.find((entry) => entry.id === screenId) ?? screens[0];
  if (screen === undefined) throw new Error("нет ни одного экрана");
  const Current = screen.component;

  return (
    <div className={onboarding ? "app onboarding" : "app"}>
      {!onboarding && (
        <nav className="nav" aria-label={NAV_LABEL}>
          <div className="nav-brand">
            <span className="brand">
              <Logo />
              <span className="brand-word">brenvo</span>
            </span>
            {account && pendingId === null && (
              <QuickSocialPanel key={account.id} account={account} alerts={alerts} navigate={setScreenId} />
            )}
          </div>
          {screens.map((entry) => (
            <button
              key={entry.id}
              type="button"
              className="nav-item"
              aria-current={entry.id === screenId ? "page" : undefined}
              onClick={() => setScreenId(entry.id)}
            >
              <Icon name={entry.icon} size={17} />
              {entry.label}
            </button>
          ))}
          <div className="nav-launch">
            <LaunchButton home={screenId === "home"} onInstall={openOnboarding} />
            {version !== null && <div className="nav-version">{t.footer.version(version)}</div>}
          </div>
        </nav>
      )}
      <main className="main">
        <UpdateBanner />
        {game && <div className="notice running-notice">{t.running}</div>}
        {onboarding ? (
          <Onboarding onDone={finishOnboarding} />
        ) : (
          <Suspense fallback={<p className="screen-loading muted">{t.home.loading}</p>}>
            <Current
              key={screen.perAccount ? `${screen.id}:${accountKey}` : screen.id}
              navigate={setScreenId}
              openOnboarding={openOnboarding}
            />
          </Suspense>
        )}
      </main>
      {pendingId !== null && <ConnectDialog key={pendingId} serverId={pendingId} onClose={() => setPendingId(null)} />}
    </div>
  );
}
