import { useEffect, useState } from "react";
import { communityRequest, isWindowShown } from "../../bridge";
import type { Summary } from "../../records/types";
import { pollWhileVisible } from "../../state";

export const UNREAD_PERIOD = 60000;

function unreadOf(summary: Summary | null): number {
  const unread = summary?.unread;
  return typeof unread === "number" && Number.isSafeInteger(unread) && unread > 0 ? unread : 0;
}

/**
 * The player's unread direct messages, polled while `polling` holds and the window is shown;
 * 0 after a failure. `clear` sets it to 0 (the player is looking at the messages).
 */
export function useUnreadCount(polling: boolean): { count: number; clear: () => void } {
  const [count, setCount] = useState(0);
  useEffect(() => {
    if (!polling) return;
    return pollWhileVisible(
      document,
      window,
      () => communityRequest<Summary | null>({ operation: "unread" }),
      (summary) => setCount(unreadOf(summary)),
      (text) => text !== "" && setCount(0),
      () => isWindowShown(),
      UNREAD_PERIOD,
    );
  }, [polling]);
  return { count, clear: () => setCount(0) };
}
