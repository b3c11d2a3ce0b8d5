import { useEffect, useRef } from "react";
import type { CommunityComment } from "../../records/types";
import { quoteOf } from "./feed";
import { authorOpener, Byline, postDate, type OpenAuthor } from "./PostCard";
import { c } from "./texts";

export interface CommentActions {
  onOpenAuthor: OpenAuthor;
  onEdit: (comment: CommunityComment) => void;
  onDelete: (comment: CommunityComment) => void;
  onReport: (comment: CommunityComment) => void;
  onAnswer: (comment: CommunityComment) => void;
  /** Loads the page that holds the answered comment, focused on it. */
  onFollowQuote: (commentId: string) => void;
}

/** The element id of a comment, which a focus scrolls to. */
export const commentElementId = (id: string) => `comment-${id}`;

function Quote({ parentId, parent, onFollow }: { parentId: string; parent: CommunityComment | undefined; onFollow: (id: string) => void }) {
  return (
    <button type="button" className="comment-quote" onClick={() => onFollow(parentId)}>
      {parent === undefined ? (
        <span className="comment-quote-text">{c.elsewhere}</span>
      ) : (
        <>
          <span className="comment-quote-name ellipsis">{parent.display_name}</span>
          <span className="comment-quote-text">{parent.body === null ? c.hiddenComment : quoteOf(parent.body)}</span>
        </>
      )}
    </button>
  );
}

function Comment({
  comment,
  parent,
  focused,
  now,
  actions,
}: {
  comment: CommunityComment;
  parent: CommunityComment | undefined;
  focused: boolean;
  now: number;
  actions: CommentActions;
}) {
  const written = comment.body !== null;
  return (
    <li id={commentElementId(comment.id)} className={focused ? "feed-card comment comment-focus" : "feed-card comment"}>
      <Byline
        name={comment.display_name}
        date={postDate(comment.created_at, now)}
        badge={false}
        onAuthor={authorOpener(comment.author_id, actions.onOpenAuthor)}
      />
      {comment.parent_id !== null && <Quote parentId={comment.parent_id} parent={parent} onFollow={actions.onFollowQuote} />}
      <p className={written ? "comment-body" : "comment-body muted"}>{comment.body ?? c.hiddenComment}</p>
      {written && (
        <div className="post-actions">
          <button type="button" className="btn btn-sm" onClick={() => actions.onAnswer(comment)}>
            {c.answer}
          </button>
          {comment.mine ? (
            <>
              <button type="button" className="btn btn-sm" onClick={() => actions.onEdit(comment)}>
                {c.edit}
              </button>
              <button type="button" className="btn btn-sm btn-danger-text" onClick={() => actions.onDelete(comment)}>
                {c.remove}
              </button>
            </>
          ) : (
            <button type="button" className="btn btn-sm" onClick={() => actions.onReport(comment)}>
              {c.report}
            </button>
          )}
        </div>
      )}
    </li>
  );
}

/** A post's comments, the focused one highlighted and scrolled to the middle of the view once. */
export function Discussion({
  comments,
  focusId,
  now,
  actions,
}: {
  comments: CommunityComment[];
  focusId: string | null;
  now: number;
  actions: CommentActions;
}) {
  const scrolledTo = useRef<string | null>(null);
  useEffect(() => {
    if (focusId === null) scrolledTo.current = null;
    if (focusId === null || scrolledTo.current === focusId) return;
    const element = document.getElementById(commentElementId(focusId));
    if (element === null) return;
    element.scrollIntoView({ block: "center" });
    scrolledTo.current = focusId;
  }, [focusId, comments]);

  const byId = new Map(comments.map((comment) => [comment.id, comment]));
  return (
    <ol className="comments">
      {comments.map((comment) => (
        <Comment
          key={comment.id}
          comment={comment}
          parent={comment.parent_id === null ? undefined : byId.get(comment.parent_id)}
          focused={comment.id === focusId}
          now={now}
          actions={actions}
        />
      ))}
    </ol>
  );
}
