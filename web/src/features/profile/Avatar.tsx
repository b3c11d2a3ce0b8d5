/*
 * Player pictures. The page shows only data URLs, so a picture's address goes to the launcher,
 * which answers the image itself; until then, and whenever that fails, a coloured initial
 * stands in. The colours come from the name, so one player always looks the same.
 */
import { useEffect, useId, useState } from "react";
import { profileAvatar } from "../../bridge";
import { imageSource } from "../../records/images";

/** The hue of a name: each code point's first UTF-16 unit folded in, modulo 360. */
export function nameHue(name: string): number {
  let hue = 0;
  for (const character of name) hue = (hue * 31 + character.charCodeAt(0)) % 360;
  return hue;
}

/** The first UTF-16 unit of the trimmed name, upper-cased; "?" for an empty name. */
export function nameInitial(name: string): string {
  const trimmed = name.trim();
  return trimmed === "" ? "?" : trimmed.charAt(0).toUpperCase();
}

/**
 * A player's face: the picture, or the initial on a gradient of the name's hue. The gradient
 * is drawn in SVG from attributes, since the policy allows no inline style.
 */
export function AvatarFace({ name, image }: { name: string; image?: string | null }) {
  const text = typeof name === "string" ? name : "";
  const [failed, setFailed] = useState<string | null>(null);
  const gradientId = useId();
  const hue = nameHue(text);
  const source = imageSource(image);
  const shown = source !== null && source !== failed ? source : null;
  return (
    <span className="p-ava" aria-hidden="true">
      <svg className="p-ava-face" viewBox="0 0 40 40" focusable="false">
        <defs>
          <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0" stopColor={`hsl(${hue} 65% 45%)`} />
            <stop offset="1" stopColor={`hsl(${(hue + 40) % 360} 65% 32%)`} />
          </linearGradient>
        </defs>
        <rect width="40" height="40" fill={`url(#${gradientId})`} />
        {shown === null && (
          <text x="20" y="20" dy="0.35em" textAnchor="middle" className="p-ava-initial">
            {nameInitial(text)}
          </text>
        )}
      </svg>
      {shown !== null && <img className="p-ava-image" src={shown} alt="" onError={() => setFailed(shown)} />}
    </span>
  );
}

/**
 * `AvatarFace` with the picture behind `url`, fetched through the launcher for each new
 * component and each new address. An answer for an address no longer shown is dropped.
 */
export function ProfileAvatar({ name, url }: { name: string; url?: string | null }) {
  const [answer, setAnswer] = useState<{ url: string; image: string | null } | null>(null);
  useEffect(() => {
    if (!url) return;
    let live = true;
    profileAvatar(url).then(
      (image) => live && setAnswer({ url, image }),
      () => live && setAnswer({ url, image: null }),
    );
    return () => {
      live = false;
    };
  }, [url]);
  const image = url && answer !== null && answer.url === url ? answer.image : null;
  return <AvatarFace name={name} image={image} />;
}
