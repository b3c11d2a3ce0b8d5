/*
 * The quick social panel: a toggle in the navigation column with the unread badge, and a
 * modal panel over any screen (Ctrl+M) with the messages view, the player directory with its
 * cards and the general chat. The messages view keeps its state while the panel is closed or
 * shows another tab; its polls stop meanwhile.
 */
import { useEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { createPortal } from "react-dom";
import type { Me } from "../../bridge";
import type { Navigate } from "../../shell/navigation";
import { Icon } from "../../theme/Icon";
import { GENERAL_ROOM } from "../chat/chatRules";
import type { PlayerLink } from "../players/links";
import { badgeText, isPanelShortcut, otherDialogOpen } from "./panel";
import { socialTexts } from "./texts";
import { useUnreadCount } from "./useUnreadCount";
import { Conversation, Loaded, PlayersDirectory, PublicChat, SocialProfile } from "./views";

export type PanelTab = "messages" | "players" | "chat";

const tabs: ReadonlyArray<{ id: PanelTab; label: string }> = [
  { id: "messages", label: socialTexts.messages },
  { id: "players", label: socialTexts.players },
  { id: "chat", label: socialTexts.chat },
];

export interface QuickSocialPanelProps {
  account: Me;
  /** The setting `message_alerts`: the badge polls only while it is on. */
  alerts: boolean;
  navigate: Navigate;
}

export function QuickSocialPanel({ account, alerts, navigate }: QuickSocialPanelProps) {
  const [open, setOpen] = useState(false);
  // The panel stays in the page once opened, so the messages view keeps its state.
  const [opened, setOpened] = useState(false);
  const [tab, setTab] = useState<PanelTab>("messages");
  // The player card open in the "players" tab, by account id.
  const [cardId, setCardId] = useState<string | null>(null);
  const unread = useUnreadCount(alerts && !open);
  const panelRef = useRef<HTMLDivElement>(null);
  const toggleRef = useRef<HTMLButtonElement>(null);

  const show = (next: boolean) => {
    if (next) {
      unread.clear();
      setOpened(true);
    }
    setOpen(next);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      // Focus that fell out of the panel (a button that went away) still lets Escape close it.
      if (event.key === "Escape" && open && (document.activeElement === null || document.activeElement === document.body)) {
        show(false);
        return;
      }
      if (!isPanelShortcut(event) || otherDialogOpen(document, panelRef.current)) return;
      event.preventDefault();
      show(!open);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  // Focus moves into the panel when it opens and back to the toggle when it closes.
  const wasOpen = useRef(false);
  useEffect(() => {
    if (open) panelRef.current?.focus();
    else if (wasOpen.current) toggleRef.current?.focus();
    wasOpen.current = open;
  }, [open]);

  const onPanelKey = (event: ReactKeyboardEvent) => {
    // Escape closes the panel, but not from a dialog over it (a report), which closes itself.
    if (event.key === "Escape" && (event.target as Element).closest('[role="dialog"]') === panelRef.current) show(false);
  };

  const chooseTab = (next: PanelTab) => {
    setTab(next);
    setCardId(null);
  };
  // A card opens inside the panel; the friends and servers screens open behind it, closed.
  const openLink = (link: PlayerLink) => {
    if (link.kind === "profile") setCardId(link.accountId);
    else if (link.kind === "chat") chooseTab("chat");
    else {
      show(false);
      navigate(link.kind === "friends" ? "friends" : "servers");
    }
  };

  const count = alerts ? unread.count : 0;
  return (
    <>
      <button
        ref={toggleRef}
        type="button"
        className="social-toggle"
        aria-label={socialTexts.toggle}
        aria-expanded={open}
        title={socialTexts.toggleTitle}
        onClick={() => show(!open)}
      >
        <Icon name="people" size={18} />
        {count > 0 && <span className="social-badge">{badgeText(count)}</span>}
      </button>
      {opened &&
        createPortal(
          <div className="social-backdrop" hidden={!open} onClick={(event) => event.target === event.currentTarget && show(false)}>
            <div
              ref={panelRef}
              className="social-panel"
              role="dialog"
              aria-modal="true"
              aria-label={socialTexts.panel}
              tabIndex={-1}
              onKeyDown={onPanelKey}
            >
              <div className="social-tabs">
                <div className="profile-tabs social-tab-list" role="tablist" aria-label={socialTexts.tabs}>
                  {tabs.map((entry) => (
                    <button
                      key={entry.id}
                      type="button"
                      role="tab"
                      className="profile-tab"
                      aria-selected={tab === entry.id}
                      onClick={() => chooseTab(entry.id)}
                    >
                      {entry.label}
                    </button>
                  ))}
                </div>
                <button
                  type="button"
                  className="social-close"
                  aria-label={socialTexts.close}
                  title={socialTexts.closeTitle}
                  onClick={() => show(false)}
                >
                  ×
                </button>
              </div>
              <div className="social-body">
                <div className="social-tab-body" hidden={tab !== "messages"}>
                  <Loaded>
                    <Conversation active={open && tab === "messages"} />
                  </Loaded>
                </div>
                {open && tab === "players" && (
                  <Loaded>
                    {cardId !== null ? (
                      <SocialProfile accountId={cardId} onClose={() => setCardId(null)} />
                    ) : (
                      <PlayersDirectory account={account} open={openLink} />
                    )}
                  </Loaded>
                )}
                {open && tab === "chat" && (
                  <Loaded>
                    <PublicChat id={GENERAL_ROOM} viewer={account.id} title={socialTexts.chat} />
                  </Loaded>
                )}
              </div>
            </div>
          </div>,
          document.body,
        )}
    </>
  );
}
