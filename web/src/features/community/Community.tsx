import { useEffect, useRef, useState, type ReactNode } from "react";
import { communityRequest, errorText } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { CommunityComment, CommunityNotification, CommunityPost } from "../../records/types";
import type { ScreenProps } from "../../shell/navigation";
import { useAnswer, useAppState } from "../../state";
import "../../theme/community.css";
import { GENERAL_ROOM } from "../chat/chatRules";
import type { PlayerLink } from "../players/links";
import { Loaded, PlayersDirectory, PlayersPreview, PublicChat, SocialProfile } from "../social/views";
import { askChatServers, GeneralChatBlock, ServerChats } from "./ChatRooms";
import { CommentForm, PostForm, useDraft } from "./Composer";
import { Discussion } from "./Discussion";
import {
  DISCUSSION_STEP,
  FEED_STEP,
  backFrom,
  canGoForward,
  createBody,
  pagerShown,
  type FeedFilter,
} from "./feed";
import { EditDialog, ReportForm, type Editing, type Reporting } from "./Moderation";
import { NewsMatches, useRecentMatches } from "./NewsMatches";
import { NotificationDrawer } from "./Notifications";
import { PostCard, type PostActions } from "./PostCard";
import { ScreenshotViewer } from "./Screenshot";
import { c } from "./texts";
import { useFeedLoad } from "./useFeedLoad";

/** Where the player pages: the view it belongs to (a post id, or "" for the feed). */
interface Paging {
  key: string;
  offset: number;
  /** The player paged by hand, so the focus comment no longer picks the page. */
  manual: boolean;
}

/**
 * The community screen: the feed of player posts with the official news and the 5×5 results,
 * the notifications, and a post's discussion; writing, editing, deleting and reporting posts
 * and comments, and the screenshots with their viewer. In the feed's place it also shows a
 * public chat room, a player's card or the player directory, each with the way back.
 */
export function Community({ navigate }: ScreenProps) {
  const { account, servers } = useAppState((s) => ({ account: s.account, servers: s.listing.items }));
  const [room, setRoom] = useState<string | null>(null);
  const [cardId, setCardId] = useState<string | null>(null);
  const [directoryOpen, setDirectoryOpen] = useState(false);
  const chatRooms = useAnswer(askChatServers);
  const [postId, setPostId] = useState<string | null>(null);
  const [paging, setPaging] = useState<Paging>({ key: "", offset: 0, manual: false });
  const [focusId, setFocusId] = useState<string | null>(null);
  const [filter, setFilter] = useState<FeedFilter>("all");
  const [composing, setComposing] = useState(false);
  const [editing, setEditing] = useState<Editing | null>(null);
  const [reporting, setReporting] = useState<Reporting | null>(null);
  const [reportStatus, setReportStatus] = useState<string | null>(null);
  const [viewer, setViewer] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const drafting = useDraft();
  const commentText = useRef<HTMLTextAreaElement>(null);
  const { matches, retry: retryMatches } = useRecentMatches();

  const key = postId ?? "";
  const paged = paging.key === key;
  const offset = paged ? paging.offset : 0;
  const step = postId === null ? FEED_STEP : DISCUSSION_STEP;
  const feed = useFeedLoad(
    { postId, offset, focusId: paged && paging.manual ? null : focusId },
    (returned) => setPaging((current) => ({ key, offset: returned, manual: current.key === key && current.manual })),
    () => {
      setViewer(null);
      setEditing(null);
      setReporting(null);
      drafting.change({ replyTo: null });
    },
  );
  const { posts, comments, more, at } = feed.content;

  const openPost = (id: string | null, focus: string | null = null) => {
    setPostId(id);
    setPaging({ key: id ?? "", offset: 0, manual: false });
    setFocusId(focus);
    drafting.reset();
    setActionError(null);
  };

  const openNotification = (notification: CommunityNotification) => {
    openPost(notification.post_id, notification.comment_id);
    communityRequest({ operation: "read", commentId: notification.comment_id })
      .then(() => feed.reloadNotifications())
      .catch((failure: unknown) => setActionError(errorText(failure)));
  };

  const page = (to: number) => setPaging({ key, offset: to, manual: true });
  const followQuote = (commentId: string) => {
    setPaging({ key, offset: 0, manual: false });
    setFocusId(commentId);
  };

  /** Runs a create, edit or delete; its failure is the action error. */
  const change = async (send: () => Promise<unknown>, done: () => void) => {
    if (busy) return;
    setBusy(true);
    setActionError(null);
    try {
      await send();
      done();
    } catch (failure) {
      setActionError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const create = () => {
    const { draft } = drafting;
    const body = createBody(
      drafting.claimId(),
      draft.text,
      postId === null ? null : (draft.replyTo?.id ?? null),
      postId === null ? draft.screenshot : null,
    );
    void change(
      () => communityRequest(postId === null ? { operation: "post", body } : { operation: "comment", postId, body }),
      () => {
        setComposing(false);
        if (postId === null) setFilter("all");
        drafting.reset();
        feed.reload();
      },
    );
  };

  const confirmEdit = () => {
    if (editing === null) return;
    const { postId: target, commentId, text, remove } = editing;
    const operation = `${remove ? "delete" : "edit"}_${commentId === null ? "post" : "comment"}`;
    void change(
      () =>
        communityRequest({
          operation,
          postId: target,
          commentId: commentId ?? undefined,
          body: remove ? undefined : { text },
        }),
      () => {
        setEditing(null);
        if (remove && commentId === null && target === postId) openPost(null);
        else feed.reload();
      },
    );
  };

  const report = (target: string, commentId: string | null) => {
    setReporting({ postId: target, commentId, reason: "" });
    setReportStatus(null);
  };
  const sendReport = () => {
    if (reporting === null) return;
    const { postId: target, commentId, reason } = reporting;
    communityRequest({ operation: "report", postId: target, body: commentId === null ? { reason } : { commentId, reason } }).then(
      () => {
        setReporting(null);
        setReportStatus(c.reported);
      },
      (failure: unknown) => setActionError(errorText(failure)),
    );
  };

  // Nothing closes while a change is on its way, so its outcome has a place to show.
  const closeEditing = () => !busy && setEditing(null);
  const closeComposing = () => !busy && setComposing(false);

  const openLink = (link: PlayerLink) => {
    if (link.kind === "profile") setCardId(link.accountId);
    else if (link.kind === "players") setDirectoryOpen(true);
    else if (link.kind === "chat") setRoom(GENERAL_ROOM);
    else navigate(link.kind === "friends" ? "friends" : "servers");
  };

  const postActions: PostActions = {
    onOpenAuthor: setCardId,
    onOpenDiscussion: (id) => openPost(id),
    onEdit: (post: CommunityPost) => setEditing({ postId: post.id, commentId: null, text: post.body, remove: false }),
    onDelete: (post: CommunityPost) => setEditing({ postId: post.id, commentId: null, text: "", remove: true }),
    onReport: (post: CommunityPost) => report(post.id, null),
    onOpenScreenshot: setViewer,
  };
  const commentActions = {
    onOpenAuthor: setCardId,
    onEdit: (comment: CommunityComment) =>
      postId !== null && setEditing({ postId, commentId: comment.id, text: comment.body ?? "", remove: false }),
    onDelete: (comment: CommunityComment) =>
      postId !== null && setEditing({ postId, commentId: comment.id, text: "", remove: true }),
    onReport: (comment: CommunityComment) => postId !== null && report(postId, comment.id),
    onAnswer: (comment: CommunityComment) => {
      drafting.change({ replyTo: comment });
      commentText.current?.focus();
    },
    onFollowQuote: followQuote,
  };

  const inFeed = postId === null;
  const postsShown = !inFeed || filter === "all" || filter === "posts";
  const discussionShown = !inFeed && feed.loaded && posts.length > 0;
  const member = account !== null && account !== undefined;

  // Another view takes the feed's place; the feed stays behind it as it was, to return to.
  let view: ReactNode = null;
  if (room !== null)
    view = (
      <>
        <button type="button" className="btn btn-sm community-back" onClick={() => setRoom(null)}>
          {c.toCommunity}
        </button>
        <Loaded>
          <PublicChat id={room} viewer={account?.id} title={roomTitle(room, servers)} />
        </Loaded>
      </>
    );
  else if (cardId !== null)
    view = (
      <Loaded>
        <SocialProfile accountId={cardId} onClose={() => setCardId(null)} />
      </Loaded>
    );
  else if (directoryOpen && member)
    view = (
      <>
        <BackToCommunity onBack={() => setDirectoryOpen(false)} />
        <Loaded>
          <PlayersDirectory account={account} open={openLink} />
        </Loaded>
      </>
    );

  return (
    <>
      {view !== null && <div className="screen community">{view}</div>}
      <div className="screen community" hidden={view !== null}>
        <header className="screen-header community-header">
          <div className="community-heading">
            <h1 className="page-title">{t.nav.community}</h1>
            <p className="text-2">{inFeed ? c.lead : c.postLead}</p>
          </div>
          {inFeed && (
            <div className="community-header-actions">
              {member && (
                <button type="button" className="btn" onClick={() => setCardId(account.id)}>
                  {c.myCard}
                </button>
              )}
              <button type="button" className="btn btn-primary" onClick={() => setComposing(true)}>
                {c.newPost}
              </button>
            </div>
          )}
        </header>
        {inFeed && <GeneralChatBlock onOpen={() => setRoom(GENERAL_ROOM)} />}
        <ServerChats rooms={chatRooms} servers={servers} onOpen={setRoom} />
        {!inFeed && (
          <button type="button" className="btn btn-sm community-back" onClick={() => openPost(null)}>
            {c.allPosts}
          </button>
        )}
        <NotificationDrawer notifications={feed.notifications} onOpen={openNotification} />
        {feed.loadError !== null && (
          <div className="notice notice-error community-error" role="alert">
            <span className="wrap-anywhere">{feed.loadError}</span>
            <button type="button" className="link-btn" onClick={feed.reload}>
              {c.retry}
            </button>
          </div>
        )}
        {member && inFeed && offset === 0 && filter === "all" && (
          <PlayersPreview open={openLink} />
        )}
        {inFeed && (
          <NewsMatches
            filter={filter}
            firstPage={offset === 0}
            news={feed.content.news}
            matches={matches}
            onFilter={setFilter}
            onRetryMatches={retryMatches}
          />
        )}
        {postsShown && inFeed && feed.loaded && posts.length === 0 && actionError === null && (
          <section className="feed-card feed-empty">
            <h2 className="section-title">{c.emptyTitle}</h2>
            <p className="text-2">{c.emptyText}</p>
          </section>
        )}
        {postsShown &&
          posts.map((post) => (
            <PostCard key={`${key}:${post.id}`} post={post} inFeed={inFeed} now={at} actions={postActions} />
          ))}
        {discussionShown && (
          <section className="discussion">
            <h2 className="section-title">{c.discussion}</h2>
            <Discussion comments={comments} focusId={focusId} now={at} actions={commentActions} />
            <CommentForm drafting={drafting} busy={busy} onSubmit={create} textRef={commentText} />
          </section>
        )}
        {postsShown && pagerShown(offset, more) && (
          <nav className="pager" aria-label={c.pages}>
            <button type="button" className="btn btn-sm" disabled={offset === 0} onClick={() => page(backFrom(offset, step))}>
              {c.back}
            </button>
            <button
              type="button"
              className="btn btn-sm"
              disabled={!canGoForward(offset, more)}
              onClick={() => page(offset + step)}
            >
              {c.forward}
            </button>
          </nav>
        )}
        {reporting !== null && (
          <ReportForm
            reporting={reporting}
            onChange={(reason) => setReporting({ ...reporting, reason })}
            onSubmit={sendReport}
            onCancel={() => setReporting(null)}
          />
        )}
        {reportStatus !== null && (
          <p className="notice notice-good" role="status">
            {reportStatus}
          </p>
        )}
        {actionError !== null && (
          <p className="notice notice-error wrap-anywhere" role="alert">
            {actionError}
          </p>
        )}
        {composing && (
          <PostForm
            drafting={drafting}
            busy={busy}
            error={actionError}
            onSubmit={create}
            onError={setActionError}
            onClose={closeComposing}
          />
        )}
        {editing !== null && (
          <EditDialog
            editing={editing}
            busy={busy}
            error={actionError}
            onChange={(text) => setEditing({ ...editing, text })}
            onConfirm={confirmEdit}
            onCancel={closeEditing}
          />
        )}
        {viewer !== null && <ScreenshotViewer src={viewer} onClose={() => setViewer(null)} />}
      </div>
    </>
  );
}

/** A room's heading: the general chat's name, else the listed server's, else the word for a server's chat. */
function roomTitle(room: string, servers: readonly { id: string; hostname: string }[] | null): string {
  if (room === GENERAL_ROOM) return c.generalChat;
  return servers?.find((server) => server.id === room)?.hostname ?? c.serverChatTitle;
}

/** The way back from the directory, focused and in view as it appears. */
function BackToCommunity({ onBack }: { onBack: () => void }) {
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    button.current?.focus();
    button.current?.scrollIntoView({ block: "nearest" });
  }, []);
  return (
    <button ref={button} type="button" className="btn btn-sm community-back" onClick={onBack}>
      {c.toCommunity}
    </button>
  );
}
