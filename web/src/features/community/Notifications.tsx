import type { CommunityNotification } from "../../records/types";
import type { Notifications } from "./feed";
import { c } from "./texts";

/** The notifications drawer: each entry opens its post focused on the comment. */
export function NotificationDrawer({
  notifications,
  onOpen,
}: {
  notifications: Notifications;
  onOpen: (notification: CommunityNotification) => void;
}) {
  const { items, unread } = notifications;
  return (
    <details className="feed-card notifications">
      <summary className="notifications-title">
        {c.notifications}
        {unread > 0 && <span className="pill pill-accent">{unread}</span>}
      </summary>
      {items.length === 0 ? (
        <p className="text-2">{c.noNotifications}</p>
      ) : (
        <ul className="notifications-list">
          {items.map((item) => (
            <li key={item.comment_id}>
              <button type="button" className="notification" onClick={() => onOpen(item)}>
                <span className="notification-name ellipsis">{item.display_name}</span>
                <span className="notification-text text-2">{item.body}</span>
                {item.read_at === null && (
                  <span className="notification-dot" aria-label={c.unread} title={c.unread}>
                    {c.unreadDot}
                  </span>
                )}
              </button>
            </li>
          ))}
        </ul>
      )}
    </details>
  );
}
