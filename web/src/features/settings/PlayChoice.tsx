import { useId } from "react";
import { channelLabel, type GameStatus } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";
import { Icon } from "../../theme/Icon";
import { Logo } from "../../theme/Logo";
import { useSavePrefs } from "./useSavePrefs";

// Texts of this card alone.
const FOUND = "Найдена";

/** What Steam's copy of the game is like, in the words of the Steam choice. */
function steamFooter(status: GameStatus | null): string {
  const cs = status?.cs ?? null;
  if (!status?.steam_dir) return t.settings.steamMissing;
  if (cs === null) return t.settings.csMissing;
  if (!cs.installed) return t.welcome.steamDownloading;
  return cs.branch ?? t.settings.branchPublic;
}

/** "Чем играть": Steam's copy of the game or the community build, saved as `game`. */
export function PlayChoice() {
  const { game, steam, installed } = useAppState((s) => ({
    game: s.prefs?.game ?? null,
    steam: s.steam,
    installed: s.build.status?.installed ?? null,
  }));
  const save = useSavePrefs();
  const titleId = useId();
  const steamInstalled = steam.status?.cs?.installed === true;
  const buildChosen = game === "build" || (game === "auto" && !steamInstalled);
  const steamChosen = game !== null && !buildChosen;

  return (
    <section className="card settings-card" aria-labelledby={titleId}>
      <h2 className="section-title" id={titleId}>
        {t.settings.play}
      </h2>
      <div className="play-choices" role="radiogroup" aria-labelledby={titleId}>
        <button
          type="button"
          role="radio"
          className="choice choice-compact"
          aria-checked={steamChosen}
          disabled={game === null}
          onClick={() => game !== "steam" && void save({ game: "steam" })}
        >
          <span className="icon-tile">
            <Icon name="gamepad" size={20} />
          </span>
          <span className="choice-title">
            {t.settings.playSteam}
            {steamInstalled && <span className="pill pill-good">{FOUND}</span>}
          </span>
          <span className="choice-footer small text-2">{steamFooter(steam.status)}</span>
        </button>
        <button
          type="button"
          role="radio"
          className="choice choice-compact"
          aria-checked={buildChosen}
          disabled={game === null}
          onClick={() => game !== "build" && void save({ game: "build" })}
        >
          <span className="icon-tile">
            <Logo size={22} />
          </span>
          <span className="choice-title">
            {t.settings.playBuild}
            {installed !== null && <span className="pill pill-accent">{installed.version}</span>}
          </span>
          <span className="choice-footer small text-2">
            {installed === null ? t.settings.buildMissing : channelLabel(installed.channel)}
          </span>
        </button>
      </div>
      <button type="button" className="link-btn play-recheck" onClick={steam.refresh}>
        {t.settings.recheck}
      </button>
    </section>
  );
}
