import {
  appInfo,
  checkUpdate,
  errorText,
  installUpdate,
  onUpdate,
  onUpdateProgress,
  updateInfo,
  type UpdateInfo,
} from "../bridge";
import { latest, listen } from "./latest";
import { stopAll, type AppStore, type Part } from "./part";
import type { AppData, LauncherUpdate } from "./types";

export const UPDATE_RETRY_MS = 30000;

/**
 * The launcher's own update. The offered update comes from the "update" event and, until the
 * first event, from `update_info`; `available` is the offer for the settings' channel (see
 * `offerForChannel`).
 */
export function launcherUpdatePart(store: AppStore): Part<"update" | "offeredUpdate"> {
  const setUpdate = (change: Partial<LauncherUpdate>) =>
    store.update((state) => ({ ...state, update: { ...state.update, ...change } }));
  const offer = latest<UpdateInfo | null>((info) => store.update((state) => ({ ...state, offeredUpdate: info })));
  let installStarted = false;

  const check = async () => {
    setUpdate({ checking: true, error: null });
    try {
      await offer.answer(checkUpdate);
      setUpdate({ checkedAt: Date.now() });
    } catch (failure) {
      setUpdate({ error: errorText(failure) });
    } finally {
      setUpdate({ checking: false });
    }
  };

  const install = async () => {
    if (installStarted) return;
    installStarted = true;
    setUpdate({ installing: true, error: null, progress: null });
    try {
      // On success the launcher restarts into the new version; the page stays "installing".
      await installUpdate();
    } catch (failure) {
      installStarted = false;
      setUpdate({ error: errorText(failure), installing: false });
    }
  };

  return {
    state: {
      offeredUpdate: null,
      update: {
        supported: null,
        available: null,
        checking: false,
        installing: false,
        progress: null,
        error: null,
        checkedAt: null,
        check,
        install,
      },
    },
    start() {
      let live = true;
      let retry: ReturnType<typeof setTimeout> | undefined;
      let every: ReturnType<typeof setInterval> | undefined;
      appInfo().then(
        (info) => live && setUpdate({ supported: info.updates === true }),
        () => live && setUpdate({ supported: false }),
      );
      // Until the first event, a failed ask is tried again; after it there is nothing to ask.
      const askUntilAnswered = () => {
        offer.answer(updateInfo).catch(() => {
          if (live && !offer.heard()) retry = setTimeout(askUntilAnswered, UPDATE_RETRY_MS);
        });
      };
      const askNow = () => {
        offer.answer(updateInfo).catch(() => {});
      };
      return stopAll(
        listen(
          onUpdate,
          (info) => {
            clearTimeout(retry);
            offer.event(info);
          },
          {
            onReady: askUntilAnswered,
            // No events will come: ask now and then for the page's whole life.
            onFailed: () => {
              askNow();
              every = setInterval(askNow, UPDATE_RETRY_MS);
            },
          },
        ),
        listen(onUpdateProgress, (progress) => setUpdate({ progress })),
        () => {
          live = false;
          clearTimeout(retry);
          clearInterval(every);
        },
      );
    },
  };
}

/** An offer for another channel than the settings' (or while they load) is shown as none. */
export function offerForChannel(state: AppData): UpdateInfo | null {
  const offered = state.offeredUpdate;
  const channel = state.prefs?.channel;
  return offered !== null && channel !== undefined && offered.channel === channel ? offered : null;
}
