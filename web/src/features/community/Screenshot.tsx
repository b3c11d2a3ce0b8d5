import { useCallback, useEffect, useRef, useState } from "react";
import { communityRequest } from "../../bridge";
import { imageSource } from "../../records/images";
import { Dialog } from "../../theme/Dialog";
import { imageOf } from "./feed";
import { c } from "./texts";

/** A post's screenshot as an image source; an answer that is no image data URL fails. */
async function fetchScreenshot(operation: "image" | "preview", postId: string): Promise<string> {
  const source = imageSource(imageOf(await communityRequest({ operation, postId })));
  if (source === null) throw new Error(c.screenshotUnreadable);
  return source;
}

type Shown = { state: "loading" } | { state: "failed" } | { state: "loaded"; src: string };

/**
 * The screenshot of a post on screen: the preview in the feed, the full picture in a
 * discussion. Pressing the loaded picture opens the viewer, in the feed with the full picture
 * fetched first. Nothing of an answer is used once the post has left the screen.
 */
export function PostScreenshot({ postId, inFeed, onOpen }: { postId: string; inFeed: boolean; onOpen: (src: string) => void }) {
  const [shown, setShown] = useState<Shown>({ state: "loading" });
  const [originalFailed, setOriginalFailed] = useState(false);
  const onScreen = useRef(true);
  useEffect(() => {
    onScreen.current = true;
    return () => {
      onScreen.current = false;
    };
  }, []);

  const load = useCallback(() => {
    fetchScreenshot(inFeed ? "preview" : "image", postId).then(
      (src) => onScreen.current && setShown({ state: "loaded", src }),
      () => onScreen.current && setShown({ state: "failed" }),
    );
  }, [inFeed, postId]);
  useEffect(load, [load]);
  const retry = () => {
    setShown({ state: "loading" });
    load();
  };

  const open = (src: string) => {
    if (!inFeed) {
      onOpen(src);
      return;
    }
    setOriginalFailed(false);
    fetchScreenshot("image", postId).then(
      (original) => onScreen.current && onOpen(original),
      () => onScreen.current && setOriginalFailed(true),
    );
  };

  if (shown.state !== "loaded")
    return (
      <button type="button" className="btn btn-sm post-shot-missing" disabled={shown.state === "loading"} onClick={retry}>
        {shown.state === "failed" ? c.retryScreenshot : c.showScreenshot}
      </button>
    );
  return (
    <div className="post-shot">
      <button type="button" className="post-shot-open" aria-label={c.openScreenshot} onClick={() => open(shown.src)}>
        <img className="post-shot-image" src={shown.src} alt={c.screenshotAlt} />
      </button>
      {originalFailed && (
        <p className="post-shot-error" role="alert">
          {c.originalFailed}
        </p>
      )}
    </div>
  );
}

/** The screenshot viewer: the picture over the page until closed. */
export function ScreenshotViewer({ src, onClose }: { src: string; onClose: () => void }) {
  const [broken, setBroken] = useState(false);
  return (
    <Dialog title={c.screenshotAlt} onCancel={onClose} className="shot-viewer">
      {broken ? (
        <p className="notice notice-error">{c.screenshotBroken}</p>
      ) : (
        <img className="shot-viewer-image" src={src} alt={c.screenshotAlt} onError={() => setBroken(true)} />
      )}
      <div className="dialog-actions">
        <button type="button" className="btn" autoFocus onClick={onClose}>
          {c.closeScreenshot}
        </button>
      </div>
    </Dialog>
  );
}
