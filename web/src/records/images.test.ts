import { describe, expect, it } from "vitest";
import { IMAGE_SOURCE_LIMIT, imageSource } from "./images";

describe("imageSource", () => {
  const png = "data:image/png;base64,iVBORw0KGgo=";
  it.each<[string, unknown, string | null]>([
    ["a PNG data URL", png, png],
    ["a JPEG data URL", "data:image/jpeg;base64,/9j/4AAQ", "data:image/jpeg;base64,/9j/4AAQ"],
    ["a web address", "https://cdn.example/avatar.png", null],
    ["a page address", "/assets/index.js", null],
    ["markup as data", "data:text/html;base64,PHNjcmlwdD4=", null],
    ["a vector image, which can carry script", "data:image/svg+xml;base64,PHN2Zz4=", null],
    ["a data URL that is not Base64", "data:image/png,<svg>", null],
    ["text after the data", `${png}"onerror="x`, null],
    ["a script address", "javascript:alert(1)", null],
    ["no text", null, null],
    ["a number", 42, null],
    ["a source over the limit", `data:image/png;base64,${"A".repeat(IMAGE_SOURCE_LIMIT)}`, null],
  ])("%s", (_, source, expected) => {
    expect(imageSource(source)).toBe(expected);
  });
});
