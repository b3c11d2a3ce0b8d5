import { useState } from "react";
import { cancelLogin, errorText, login } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { SiteLink } from "./SiteLink";

/** A guest's profile: sign-in through the site in the system browser, which can be called off. */
export function LoginView() {
  const refreshAccount = useAppState((s) => s.refreshAccount);
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const signIn = async () => {
    setError(null);
    setWaiting(true);
    try {
      await login();
      refreshAccount();
    } catch (failure) {
      // The launcher's own words: timed out, called off here or on the site, and so on.
      setError(errorText(failure));
    } finally {
      setWaiting(false);
    }
  };

  return (
    <div className="screen profile">
      <h1 className="page-title">{t.profile.title}</h1>
      <section className="card profile-guest">
        <h2 className="section-title">{t.profile.guestTitle}</h2>
        <p className="text-2">{t.profile.guest}</p>
        <ul className="profile-perks">
          {t.profile.perks.map((perk) => (
            <li key={perk}>
              <Icon name="check" />
              {perk}
            </li>
          ))}
        </ul>
        {error !== null && (
          <div className="notice notice-error" role="alert">
            {error}
          </div>
        )}
        {waiting ? (
          <div className="profile-login-wait">
            <p className="notice" role="status">
              {t.profile.waiting}
            </p>
            <button type="button" className="btn" onClick={() => void cancelLogin().catch(() => {})}>
              {t.profile.cancel}
            </button>
          </div>
        ) : (
          <div className="profile-login-actions">
            <button type="button" className="btn btn-primary" onClick={() => void signIn()}>
              {t.profile.login}
            </button>
            <SiteLink page="register">{t.profile.register}</SiteLink>
          </div>
        )}
        <p className="small muted">{t.profile.browserNote}</p>
      </section>
    </div>
  );
}
