import type { ChatLine } from "../../records/types";
import { chatTexts } from "./texts";

/** The quoted line of an answer: its author and text, or a note when the log no longer holds it. */
export function ChatQuote({ line }: { line: ChatLine | undefined }) {
  return (
    <blockquote className="chat-quote">
      {line === undefined ? (
        <span className="chat-quote-text muted">{chatTexts.unavailable}</span>
      ) : (
        <>
          <span className="chat-quote-author ellipsis">{line.display_name}</span>
          <span className="chat-quote-text wrap-anywhere">{line.body}</span>
        </>
      )}
    </blockquote>
  );
}
