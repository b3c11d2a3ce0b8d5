import {
  buildCheck,
  buildRun,
  buildStatus,
  buildUninstall,
  errorText,
  onBuild,
  pickBuildDir,
  type BuildJob,
  type BuildStatus,
} from "../bridge";
import { latest, listen } from "./latest";
import type { AppStore, Part } from "./part";
import { reloadPrefs } from "./prefs";
import type { Build } from "./types";

/** The game build: its status, the jobs started from the page and the damaged mark. */
export function buildPart(store: AppStore): Part<"build"> {
  // The build folder that was last found modified.
  let damagedDir: string | null = null;
  let running = false;

  const setBuild = (change: Partial<Build>) =>
    store.update((state) => {
      const build = { ...state.build, ...change };
      build.damaged = build.status !== null && build.status.dir === damagedDir;
      return { ...state, build };
    });
  const status = latest<BuildStatus>((answered) => setBuild({ status: answered }));

  // Every operation answers the new status; after a failure the status is asked again, since
  // the failed job may have changed it.
  const call = async (operation: () => Promise<BuildStatus>): Promise<BuildStatus | null> => {
    setBuild({ error: null });
    try {
      return await status.answer(operation);
    } catch (failure) {
      setBuild({ error: errorText(failure) });
      status.answer(buildStatus).catch(() => {});
      return null;
    }
  };

  const check = async () => {
    setBuild({ checking: true });
    await call(buildCheck);
    setBuild({ checking: false });
  };

  const run = async (job: Exclude<BuildJob, "uninstall">) => {
    if (running) return;
    running = true;
    try {
      const answered = await call(() => buildRun(job));
      if (answered !== null && answered.error === null) markDamaged(null);
    } finally {
      running = false;
    }
  };

  const uninstall = async (removeUser: boolean) => {
    await call(() => buildUninstall(removeUser));
  };

  const pick = async () => {
    await call(pickBuildDir);
    reloadPrefs(store);
  };

  const markDamaged = (dir: string | null) => {
    damagedDir = dir;
    setBuild({});
  };

  return {
    state: {
      build: { status: null, error: null, checking: false, check, run, uninstall, pick, damaged: false, markDamaged },
    },
    start() {
      status.answer(buildStatus).catch((failure: unknown) => setBuild({ error: errorText(failure) }));
      return listen(onBuild, status.event);
    },
  };
}
