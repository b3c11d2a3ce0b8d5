import { useCallback, useEffect, useMemo, useRef, useState } from "react";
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
import type { Build } from "./types";
import { useSubscription } from "./useSubscription";

/** The game build: its status, the jobs started from the page and the damaged mark. */
export function useBuild(reloadPrefs: () => void): Build {
  const [status, setStatus] = useState<BuildStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  // The build folder that was last found modified.
  const [damagedDir, setDamagedDir] = useState<string | null>(null);
  const running = useRef(false);

  useEffect(() => {
    buildStatus().then(setStatus, (failure: unknown) => setError(errorText(failure)));
  }, []);
  useSubscription(onBuild, setStatus);

  // Every operation answers the new status; after a failure the status is asked again, since
  // the failed job may have changed it.
  const call = useCallback(async (operation: () => Promise<BuildStatus>): Promise<BuildStatus | null> => {
    setError(null);
    try {
      const answered = await operation();
      setStatus(answered);
      return answered;
    } catch (failure) {
      setError(errorText(failure));
      buildStatus().then(setStatus, () => {});
      return null;
    }
  }, []);

  const check = useCallback(async () => {
    setChecking(true);
    await call(buildCheck);
    setChecking(false);
  }, [call]);

  const run = useCallback(
    async (job: Exclude<BuildJob, "uninstall">) => {
      if (running.current) return;
      running.current = true;
      try {
        const answered = await call(() => buildRun(job));
        if (answered !== null && answered.error === null) setDamagedDir(null);
      } finally {
        running.current = false;
      }
    },
    [call],
  );

  const uninstall = useCallback(async (removeUser: boolean) => {
    await call(() => buildUninstall(removeUser));
  }, [call]);

  const pick = useCallback(async () => {
    await call(pickBuildDir);
    reloadPrefs();
  }, [call, reloadPrefs]);

  const damaged = status !== null && status.dir === damagedDir;
  return useMemo(
    () => ({ status, error, checking, check, run, uninstall, pick, damaged, markDamaged: setDamagedDir }),
    [status, error, checking, check, run, uninstall, pick, damaged],
  );
}
