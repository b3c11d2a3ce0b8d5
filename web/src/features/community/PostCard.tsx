import { useState, type ReactNode } from "react";
import { chatDay, timeOfDay } from "../../records/dates";
import type { CommunityPost } from "../../records/types";
import { foldPost, initials, type Folded } from "./feed";
import { PostScreenshot } from "./Screenshot";
import { c } from "./texts";

/** The date of a post or comment: its day label and time, or nothing for no valid time. */
export function postDate(createdAt: string, now: number): string {
  const day = chatDay(createdAt, null, new Date(now));
  return day === null ? "" : `${day} · ${timeOfDay(createdAt)}`;
}

/** A folded text with its "…" and the toggle between the cut and the whole text. */
export function FoldedText({ body, folded, className }: { body: string; folded: Folded | null; className: string }) {
  const [whole, setWhole] = useState(false);
  if (folded === null || !folded.cut) return <p className={className}>{body}</p>;
  return (
    <>
      <p className={className}>{whole ? body : `${folded.text}…`}</p>
      <button type="button" className="link-btn fold-toggle" onClick={() => setWhole(!whole)}>
        {whole ? c.readLess : c.readMore}
      </button>
    </>
  );
}

/** The author line of a post or comment: badge, name (opening the author's card) and date. */
export function Byline({ name, date, badge, onAuthor }: { name: string; date: string; badge: boolean; onAuthor?: () => void }) {
  return (
    <div className="byline">
      {badge && (
        <span className="byline-badge" aria-hidden="true">
          {initials(name)}
        </span>
      )}
      {onAuthor === undefined ? (
        <span className="byline-name ellipsis">{name}</span>
      ) : (
        <button type="button" className="byline-name link-btn ellipsis" onClick={onAuthor}>
          {name}
        </button>
      )}
      {date !== "" && <span className="byline-date muted">{date}</span>}
    </div>
  );
}

/** Opens the card of the author with this account id. */
export type OpenAuthor = (accountId: string) => void;

/** The author's name opens their card, unless the service left the author out. */
export const authorOpener = (authorId: string, open: OpenAuthor) => (authorId === "" ? undefined : () => open(authorId));

export interface PostActions {
  onOpenAuthor: OpenAuthor;
  onOpenDiscussion: (postId: string) => void;
  onEdit: (post: CommunityPost) => void;
  onDelete: (post: CommunityPost) => void;
  onReport: (post: CommunityPost) => void;
  onOpenScreenshot: (src: string) => void;
}

/** One post: in the feed folded and with the way into its discussion, else whole. */
export function PostCard({
  post,
  inFeed,
  now,
  actions,
}: {
  post: CommunityPost;
  inFeed: boolean;
  now: number;
  actions: PostActions;
}) {
  const buttons: ReactNode[] = [];
  if (post.mine) {
    buttons.push(
      <button key="edit" type="button" className="btn btn-sm" onClick={() => actions.onEdit(post)}>
        {c.edit}
      </button>,
      <button key="delete" type="button" className="btn btn-sm btn-danger-text" onClick={() => actions.onDelete(post)}>
        {c.remove}
      </button>,
    );
  } else {
    buttons.push(
      <button key="report" type="button" className="btn btn-sm" onClick={() => actions.onReport(post)}>
        {c.report}
      </button>,
    );
  }
  if (inFeed)
    buttons.push(
      <button key="open" type="button" className="btn btn-sm btn-secondary" onClick={() => actions.onOpenDiscussion(post.id)}>
        {c.openDiscussion}
      </button>,
    );
  return (
    <article className="feed-card post">
      <Byline
        name={post.display_name}
        date={postDate(post.created_at, now)}
        badge
        onAuthor={authorOpener(post.author_id, actions.onOpenAuthor)}
      />
      <FoldedText body={post.body} folded={inFeed ? foldPost(post.body) : null} className="post-body" />
      {post.has_image && (
        <PostScreenshot key={String(inFeed)} postId={post.id} inFeed={inFeed} onOpen={actions.onOpenScreenshot} />
      )}
      <div className="post-actions">{buttons}</div>
    </article>
  );
}
