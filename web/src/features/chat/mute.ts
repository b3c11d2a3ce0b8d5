/*
 * Whether a room's new-line counter is muted on this device, per viewer and room. The stored
 * text is "1" (muted) or "0"; anything else reads as not muted.
 */
import { localStore } from "../../bridge";

export const MUTE_PREFIX = "brenvo.chat.mute.";

export function muteKey(viewer: string, room: string): string {
  return `${MUTE_PREFIX}${viewer}.${room}`;
}

/** The stored flag, or null when the storage cannot be read. */
export function readMute(viewer: string, room: string): boolean | null {
  try {
    const storage = localStore();
    if (storage === null) return null;
    return storage.getItem(muteKey(viewer, room)) === "1";
  } catch {
    return null;
  }
}

/** Stores the flag; false when the storage refused it. */
export function writeMute(viewer: string, room: string, muted: boolean): boolean {
  try {
    const storage = localStore();
    if (storage === null) return false;
    storage.setItem(muteKey(viewer, room), muted ? "1" : "0");
    return true;
  } catch {
    return false;
  }
}
