import { t } from "../../dictionary/dictionary";
import { LaunchArea } from "../launch/LaunchArea";
import { ListingNotice } from "../servers/ListingNotice";
import { PlayIcon } from "../servers/ServerBits";
import { isFull, playersText } from "../servers/servers";
import { useServerChooser } from "../servers/useServerChooser";
import type { ScreenProps } from "../../shell/navigation";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { SocialPanels } from "./SocialPanels";
import { suggestServer } from "./suggestion";

// The hero's heading when there is no server to offer.
const GAME_NAME = "Counter-Strike 1.6";

/** The home screen: one server to join at once, and two social panels. */
export function Home({ navigate, openOnboarding }: ScreenProps) {
  const { listing, history, game, account, accountFailed } = useAppState((s) => ({
    listing: s.listing,
    history: s.history,
    game: s.game,
    account: s.account,
    accountFailed: s.accountFailed,
  }));
  const chooser = useServerChooser();
  const newest = history.visits[0];
  const suggestion =
    game || listing.offline || listing.error !== null || listing.items === null
      ? null
      : suggestServer(listing.items, newest?.id);
  const resumed = suggestion !== null && newest !== undefined && suggestion.id === newest.id;

  let label: string = t.home.suggested;
  if (resumed) label = newest.kind === "steam" ? t.servers.resumeSteam : t.servers.lastServer;
  let line: string;
  if (suggestion !== null)
    line = [suggestion.map, playersText(suggestion), ...(isFull(suggestion) ? [t.servers.full] : [])].join(" · ");
  else if (game) line = t.running;
  else if (listing.offline || listing.error !== null) line = t.home.unavailable;
  else if (listing.items !== null) line = t.home.empty;
  else line = t.home.waiting;

  const panelsShown = !game && !listing.offline && account !== undefined;
  const member = account !== null && account !== undefined && !accountFailed;

  return (
    <div className="home">
      <h1 className="page-title home-title">{t.home.title}</h1>
      <ListingNotice listing={listing} />
      <LaunchArea onInstall={openOnboarding} />
      <section className="hero home-hero">
        <p className="hero-label">{label}</p>
        <h2 className="hero-title home-hero-title">{suggestion?.hostname ?? GAME_NAME}</h2>
        <p className="hero-line">{line}</p>
        <div className="hero-actions">
          {suggestion !== null && (
            <button
              type="button"
              className="btn btn-primary btn-lg"
              disabled={chooser.connecting}
              onClick={() => chooser.chooseServer(suggestion)}
            >
              <PlayIcon server={suggestion} />
              {resumed ? t.servers.resume : t.home.play}
            </button>
          )}
          <button type="button" className="btn btn-secondary btn-lg" onClick={() => navigate("servers")}>
            <Icon name="servers" />
            {t.home.browse}
          </button>
        </div>
      </section>
      {chooser.playError !== null && (
        <div className="notice notice-error" role="alert">
          {chooser.playError}
        </div>
      )}
      {panelsShown && (
        <SocialPanels key={`${account?.id ?? "guest"}:${accountFailed}`} member={member} navigate={navigate} />
      )}
      {chooser.dialog}
    </div>
  );
}
