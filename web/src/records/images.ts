/*
 * Player pictures (avatars, screenshots) reach the page as data URLs from the back end. The
 * text is outside input: only a Base64 data URL of a raster image type is ever used as an image
 * source, so no other scheme or media type can be loaded through it.
 */

// Large enough for the biggest screenshot the service hands out, as Base64.
export const IMAGE_SOURCE_LIMIT = 16 * 1024 * 1024;

const imageDataUrl = /^data:image\/(?:png|jpeg|gif|webp|avif|bmp);base64,[A-Za-z0-9+/]*={0,2}$/;

/** The source itself when it is such a data URL, else null (the picture is left out). */
export function imageSource(source: unknown): string | null {
  if (typeof source !== "string" || source.length > IMAGE_SOURCE_LIMIT) return null;
  return imageDataUrl.test(source) ? source : null;
}
