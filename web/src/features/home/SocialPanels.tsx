import type { ReactNode } from "react";
import { communityRequest } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { CommunityFeed, NewsItem, Relationship } from "../../records/types";
import { Icon, type IconName } from "../../theme/Icon";
import { readRelationships } from "../friends/friends";
import type { Navigate } from "../../shell/navigation";
import { usePanelData, type PanelData } from "./usePanelData";

const FRIENDS_SHOWN = 3;

async function friendsInGame(): Promise<Relationship[]> {
  const items = readRelationships(await communityRequest({ operation: "relationships" }));
  return items.filter((item) => item.status === "friends" && item.game_server).slice(0, FRIENDS_SHOWN);
}

async function latestNews(): Promise<NewsItem | null> {
  const feed = await communityRequest<CommunityFeed>({ operation: "feed", offset: 0 });
  return (Array.isArray(feed?.news) ? feed.news[0] : undefined) ?? null;
}

interface PanelLink {
  label: string;
  open: () => void;
}

function Panel({ icon, title, children, link }: { icon: IconName; title: string; children: ReactNode; link?: PanelLink }) {
  return (
    <section className="card home-panel">
      <h2 className="home-panel-title">
        <span className="home-panel-icon">
          <Icon name={icon} size={18} />
        </span>
        {title}
      </h2>
      <div className="home-panel-body">{children}</div>
      {link !== undefined && (
        <button type="button" className="link-btn home-panel-link" onClick={link.open}>
          {link.label} →
        </button>
      )}
    </section>
  );
}

/** The panel's text while it has no data to show. */
function waiting<T>({ data, failed }: PanelData<T>): ReactNode | null {
  if (failed) return <p className="home-panel-text text-2">{t.home.socialError}</p>;
  if (data === null) return <p className="home-panel-text muted">{t.home.loading}</p>;
  return null;
}

function FriendsPanel({ navigate }: { navigate: Navigate }) {
  const panel = usePanelData(friendsInGame);
  const friends = panel.data?.value;
  return (
    <Panel icon="friends" title={t.home.friends} link={{ label: t.nav.friends, open: () => navigate("friends") }}>
      {waiting(panel) ??
        (friends === undefined || friends.length === 0 ? (
          <p className="home-panel-text text-2">{t.home.nobody}</p>
        ) : (
          <ul className="home-friends">
            {friends.map((friend) => (
              <li key={friend.id} className="home-friend">
                <span className="home-friend-name ellipsis">{friend.display_name}</span>
                <span className="home-friend-server ellipsis muted">{friend.game_server}</span>
              </li>
            ))}
          </ul>
        ))}
    </Panel>
  );
}

function NewsPanel({ navigate }: { navigate: Navigate }) {
  const panel = usePanelData(latestNews);
  const news = panel.data?.value;
  return (
    <Panel
      icon="community"
      title={t.home.news}
      link={{ label: t.home.community, open: () => navigate("community") }}
    >
      {waiting(panel) ??
        (news === undefined || news === null ? (
          <p className="home-panel-text text-2">{t.home.talk}</p>
        ) : (
          <>
            <h3 className="home-news-title">{news.title}</h3>
            <p className="home-panel-text text-2">{news.body}</p>
          </>
        ))}
    </Panel>
  );
}

/** Two panels: friends in game and the latest news for a member, fixed hints for a guest. */
export function SocialPanels({ member, navigate }: { member: boolean; navigate: Navigate }) {
  if (member)
    return (
      <div className="home-panels">
        <FriendsPanel navigate={navigate} />
        <NewsPanel navigate={navigate} />
      </div>
    );
  return (
    <div className="home-panels">
      <Panel icon="friends" title={t.home.friends} link={{ label: t.home.login, open: () => navigate("profile") }}>
        <p className="home-panel-text text-2">{t.home.guest}</p>
      </Panel>
      <Panel
        icon="favorites"
        title={t.favorites.title}
        link={{ label: t.home.favorites, open: () => navigate("favorites") }}
      >
        <p className="home-panel-text text-2">{t.home.favoriteHint}</p>
      </Panel>
    </div>
  );
}
