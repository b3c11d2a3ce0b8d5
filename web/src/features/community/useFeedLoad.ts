import { useEffect, useRef, useState } from "react";
import { communityRequest, isWindowShown } from "../../bridge";
import type { CommunityComment, CommunityPost, NewsItem } from "../../records/types";
import { pollWhileVisible, type Poller } from "../../state";
import {
  FEED_PERIOD,
  noNotifications,
  readDiscussion,
  readFeed,
  readNotifications,
  type Notifications,
} from "./feed";

/** What one loading cycle asks for: the feed, or one post's discussion. */
export interface FeedView {
  /** The open post, or null for the feed. */
  postId: string | null;
  offset: number;
  /** The comment the service is to return the page of; null when the player pages by hand. */
  focusId: string | null;
}

export interface FeedContent {
  /** The view the content belongs to: a post id, or "" for the feed. */
  key: string;
  posts: CommunityPost[];
  comments: CommunityComment[];
  news: NewsItem[];
  more: boolean;
  /** When the answer arrived: the day labels of its dates count from it. */
  at: number;
}

const nothing = (key: string): FeedContent => ({ key, posts: [], comments: [], news: [], more: false, at: 0 });

export interface FeedLoad {
  /** The current view's content; empty until its first answer. */
  content: FeedContent;
  /** The content has an answer for the current view. */
  loaded: boolean;
  notifications: Notifications;
  loadError: string | null;
  /** A loading cycle now, or right after the one in flight. */
  reload: () => void;
  reloadNotifications: () => Promise<void>;
}

/**
 * The loading cycle of the community screen: the feed page or the discussion, then the
 * notifications, at once and every 20 s while the window is shown, never two at a time.
 * A new view starts a new cycle and drops every later answer of the old one.
 *
 * `onOffset` gets the offset a discussion answer was actually returned at when it differs from
 * the one asked for; `onDiscussionFailed` runs when the discussion itself could not be loaded.
 */
export function useFeedLoad(
  view: FeedView,
  onOffset: (offset: number) => void,
  onDiscussionFailed: () => void,
): FeedLoad {
  const { postId, offset, focusId } = view;
  const key = postId ?? "";
  const [content, setContent] = useState<FeedContent>(() => nothing(key));
  const [notifications, setNotifications] = useState<Notifications>(noNotifications);
  const [loadError, setLoadError] = useState<string | null>(null);
  const poller = useRef<Poller | null>(null);
  // The callbacks of the latest render, so a change of them starts no new cycle.
  const handlers = useRef({ onOffset, onDiscussionFailed });
  useEffect(() => {
    handlers.current = { onOffset, onDiscussionFailed };
  });

  useEffect(() => {
    // Moves on with the view: answers of this cycle that arrive later are dropped.
    let live = true;
    let discussionFailed = false;
    const loadPage = async () => {
      if (postId === null) {
        const page = readFeed(await communityRequest({ operation: "feed", offset }));
        if (live) setContent({ key, ...page, comments: [], at: Date.now() });
        return;
      }
      let page;
      try {
        page = readDiscussion(
          await communityRequest({ operation: "discussion", postId, offset, commentId: focusId ?? undefined }),
        );
      } catch (failure) {
        discussionFailed = true;
        throw failure;
      }
      if (!live) return;
      const posts = page.post === null ? [] : [page.post];
      setContent({ key, posts, comments: page.comments, news: [], more: page.more, at: Date.now() });
      if (page.offset !== null && page.offset !== offset) handlers.current.onOffset(page.offset);
    };
    const stop = pollWhileVisible(
      document,
      window,
      async () => {
        discussionFailed = false;
        await loadPage();
        return communityRequest({ operation: "notifications" });
      },
      (answer) => setNotifications(readNotifications(answer)),
      (text) => {
        if (text === "") {
          setLoadError(null);
          return;
        }
        setLoadError(text);
        setNotifications(noNotifications);
        if (discussionFailed) {
          setContent(nothing(key));
          handlers.current.onDiscussionFailed();
        }
      },
      () => isWindowShown(),
      FEED_PERIOD,
    );
    poller.current = stop;
    return () => {
      live = false;
      stop();
    };
  }, [key, postId, offset, focusId]);

  const reloadNotifications = async () => {
    setNotifications(readNotifications(await communityRequest({ operation: "notifications" })));
  };

  return {
    content: content.key === key ? content : nothing(key),
    loaded: content.key === key && content.at > 0,
    notifications,
    loadError,
    reload: () => poller.current?.refresh(),
    reloadNotifications,
  };
}
