import { afterEach, describe, expect, it, vi } from "vitest";
import { muteKey, readMute, writeMute } from "./mute";

afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("the chat mute", () => {
  it("keeps one flag per viewer and room", () => {
    expect(writeMute("viewer-1", "general", true)).toBe(true);
    expect(localStorage.getItem("brenvo.chat.mute.viewer-1.general")).toBe("1");
    expect(readMute("viewer-1", "general")).toBe(true);
    expect(readMute("viewer-1", "server-9")).toBe(false);
    expect(readMute("viewer-2", "general")).toBe(false);
    writeMute("viewer-1", "general", false);
    expect(localStorage.getItem(muteKey("viewer-1", "general"))).toBe("0");
    expect(readMute("viewer-1", "general")).toBe(false);
  });

  it("reads a damaged value as not muted", () => {
    localStorage.setItem(muteKey("viewer-1", "general"), "true");
    expect(readMute("viewer-1", "general")).toBe(false);
  });

  it("tells when the storage refuses", () => {
    vi.stubGlobal("localStorage", {
      getItem: () => {
        throw new Error("SecurityError");
      },
      setItem: () => {
        throw new Error("QuotaExceededError");
      },
    });
    expect(readMute("viewer-1", "general")).toBeNull();
    expect(writeMute("viewer-1", "general", true)).toBe(false);
    vi.stubGlobal("localStorage", undefined);
    expect(readMute("viewer-1", "general")).toBeNull();
  });
});
