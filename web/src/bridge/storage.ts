/** The page's local storage, or null where the browser refuses it (then nothing is kept). */
export function localStore(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
