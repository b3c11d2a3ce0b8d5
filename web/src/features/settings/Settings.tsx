import { appInfo } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAnswer, useAppState } from "../../state";
import { BuildCard } from "../launch/BuildCard";
import { Diagnostics } from "./Diagnostics";
import { GameOptions } from "./GameOptions";
import { LauncherCard } from "./LauncherCard";
import { PlayChoice } from "./PlayChoice";

/**
 * The settings: how to play and the build with the game's options on the left, the launcher's
 * own switches and updates on the right. Every control saves at once.
 */
export function Settings() {
  const { prefsError, buildKnown, diagnosticsKey } = useAppState((s) => ({
    prefsError: s.prefsError,
    buildKnown: s.build.status !== null,
    // The diagnostics start over for another folder or channel.
    diagnosticsKey: `${s.build.status?.dir ?? ""}\n${s.prefs?.channel ?? ""}`,
  }));
  const info = useAnswer(appInfo);

  return (
    <div className="screen settings">
      <h1 className="page-title">{t.settings.title}</h1>
      {prefsError !== null && (
        <div className="notice notice-error" role="alert">
          {t.settings.saveFailed(prefsError)}
        </div>
      )}
      <div className="settings-columns">
        <div className="settings-column">
          <PlayChoice />
          <BuildCard>
            <GameOptions />
          </BuildCard>
          {buildKnown && <Diagnostics key={diagnosticsKey} info={info ?? null} />}
        </div>
        <div className="settings-column">
          <LauncherCard
            version={info?.version ?? null}
            updates={info === undefined ? null : info !== null && info.updates === true}
          />
        </div>
      </div>
    </div>
  );
}
