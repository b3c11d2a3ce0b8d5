import type { Channel } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import { useAppState } from "../../state";

/**
 * The update channel, saved at once; the launcher's own update is then looked for on the new
 * channel (the offer for the old one is no longer shown). Nothing while the settings load.
 */
export function ChannelSelect() {
  const { channel, changePrefs, checkUpdate } = useAppState((s) => ({
    channel: s.prefs?.channel,
    changePrefs: s.changePrefs,
    checkUpdate: s.update.check,
  }));
  if (channel === undefined) return null;
  const choose = (next: Channel) =>
    changePrefs({ channel: next }).then(
      () => checkUpdate(),
      // The failure is the screen's save error; the check is skipped.
      () => {},
    );
  return (
    <span className="select">
      <select value={channel} onChange={(event) => void choose(event.target.value as Channel)}>
        <option value="stable">{t.build.channels.stable}</option>
        <option value="beta">{t.build.channels.beta}</option>
      </select>
    </span>
  );
}
