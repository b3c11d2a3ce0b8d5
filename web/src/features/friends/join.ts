// Joining a friend's game: the server is asked for at the moment of the join, so a friend who
// moved on meanwhile is not followed onto the wrong server.
import { describePlayError } from "../../bridge";
import { isUuid } from "../../records/read";
import { readFriendGame, type PlayerRow } from "./friends";
import { friendTexts } from "./texts";

// A join ends a moment after the game took the server, while its first events arrive.
export const JOIN_SETTLE = 1000;

/** Set by whoever started the join when it is no longer wanted (the screen went away). */
export interface CancelHandle {
  cancelled: boolean;
}

export class JoinCancelled extends Error {}

const wait = (ms: number) => new Promise((done) => setTimeout(done, ms));

/**
 * Joins the server the friend plays on now. Fails with the "game changed" text when the friend
 * cannot be joined or the service names another game or no proper server, and with the
 * play error's message when the game does not take the server; a cancelled join stops with
 * `JoinCancelled` at its next step.
 */
export async function joinFriendGame(
  friend: PlayerRow,
  askFriendGame: (accountId: string) => Promise<unknown>,
  connect: (serverId: string) => Promise<void>,
  handle: CancelHandle,
): Promise<void> {
  const check = () => {
    if (handle.cancelled) throw new JoinCancelled();
  };
  if (friend.status !== "friends" || !friend.game_revision) throw new Error(friendTexts.gameChanged);
  const game = readFriendGame(await askFriendGame(friend.id));
  check();
  if (game.game_revision !== friend.game_revision || !isUuid(game.server_id)) throw new Error(friendTexts.gameChanged);
  try {
    await connect(game.server_id);
  } catch (failure) {
    throw new Error(describePlayError(failure));
  }
  check();
  await wait(JOIN_SETTLE);
}
