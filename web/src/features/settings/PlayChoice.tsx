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
  const choices = [
    {
      game: "steam",
      chosen: steamChosen,
      icon: <Icon name="gamepad" size={20} />,
      title: t.settings.playSteam,
      badge: steamInstalled && <span className="pill pill-good">{FOUND}</span>,
      footer: steamFooter(steam.status),
    },
    {
      game: "build",
      chosen: buildChosen,
      icon: <Logo size={22} />,
      title: t.settings.playBuild,
      badge: installed !== null && <span className="pill pill-accent">{installed.version}</span>,
      footer: installed === null ? t.settings.buildMissing : channelLabel(installed.channel),
    },
  ] as const;

  return (
    <section className="card settings-card" aria-labelledby={titleId}>
      <h2 className="section-title" id={titleId}>
        {t.settings.play}
      </h2>
      <div className="play-choices" role="radiogroup" aria-labelledby={titleId}>
        {choices.map((choice) => (
          <button
            key={choice.game}
            type="button"
            role="radio"
            className="choice choice-compact"
            aria-checked={choice.chosen}
            disabled={game === null}
            onClick={() => game !== choice.game && void save({ game: choice.game })}
          >
            <span className="icon-tile">{choice.icon}</span>
            <span className="choice-title">
              {choice.title}
              {choice.badge}
            </span>
            <span className="choice-footer small text-2">{choice.footer}</span>
          </button>
        ))}
      </div>
      <button type="button" className="link-btn play-recheck" onClick={steam.refresh}>
        {t.settings.recheck}
      </button>
    </section>
  );
}
