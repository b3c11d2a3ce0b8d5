/*
 * Country flags drawn as filled rectangles and circles in a 30 by 20 box, in order. Only the
 * countries the community's servers stand in have a drawing; the rest show their code.
 */

export type FlagShape =
  | { kind: "rect"; x: number; y: number; width: number; height: number; fill: string }
  | { kind: "circle"; cx: number; cy: number; r: number; fill: string };

const WIDTH = 30;
const HEIGHT = 20;

function rect(x: number, y: number, width: number, height: number, fill: string): FlagShape {
  return { kind: "rect", x, y, width, height, fill };
}

function circle(cx: number, cy: number, r: number, fill: string): FlagShape {
  return { kind: "circle", cx, cy, r, fill };
}

function field(fill: string): FlagShape {
  return rect(0, 0, WIDTH, HEIGHT, fill);
}

/** Stripes from top to bottom, each as high as its share of the weights. */
function horizontal(...stripes: Array<[string, number]>): FlagShape[] {
  const total = stripes.reduce((sum, [, weight]) => sum + weight, 0);
  let y = 0;
  return stripes.map(([fill, weight]) => {
    const height = (HEIGHT * weight) / total;
    const shape = rect(0, y, WIDTH, height, fill);
    y += height;
    return shape;
  });
}

function vertical(...fills: string[]): FlagShape[] {
  const width = WIDTH / fills.length;
  return fills.map((fill, index) => rect(index * width, 0, width, HEIGHT, fill));
}

function nordicCross(background: string, cross: string): FlagShape[] {
  return [field(background), rect(8, 0, 4, HEIGHT, cross), rect(0, 8, WIDTH, 4, cross)];
}

const flags: Readonly<Record<string, readonly FlagShape[]>> = {
  RU: horizontal(["#ffffff", 1], ["#0039a6", 1], ["#d52b1e", 1]),
  UA: horizontal(["#0057b7", 1], ["#ffd700", 1]),
  BY: [
    ...horizontal(["#c8313e", 2], ["#4aa657", 1]),
    rect(0, 0, 4, HEIGHT, "#ffffff"),
    rect(1, 0, 2, HEIGHT, "#c8313e"),
  ],
  KZ: [field("#00afca"), circle(15, 10, 4.5, "#fec50c")],
  KG: [field("#e8112d"), circle(15, 10, 5, "#ffef00"), circle(15, 10, 3, "#e8112d")],
  UZ: horizontal(["#0099b5", 6], ["#ce1126", 0.5], ["#ffffff", 6], ["#ce1126", 0.5], ["#1eb53a", 6]),
  AM: horizontal(["#d90012", 1], ["#0033a0", 1], ["#f2a800", 1]),
  AZ: horizontal(["#00b5e2", 1], ["#ef3340", 1], ["#509e2f", 1]),
  GE: [field("#ffffff"), rect(13, 0, 4, HEIGHT, "#ff0000"), rect(0, 8, WIDTH, 4, "#ff0000")],
  MD: vertical("#0046ae", "#ffd200", "#cc092f"),
  DE: horizontal(["#000000", 1], ["#dd0000", 1], ["#ffce00", 1]),
  NL: horizontal(["#ae1c28", 1], ["#ffffff", 1], ["#21468b", 1]),
  FR: vertical("#002395", "#ffffff", "#ed2939"),
  PL: horizontal(["#ffffff", 1], ["#dc143c", 1]),
  LT: horizontal(["#fdb913", 1], ["#006a44", 1], ["#c1272d", 1]),
  LV: horizontal(["#9e3039", 2], ["#ffffff", 1], ["#9e3039", 2]),
  EE: horizontal(["#0072ce", 1], ["#000000", 1], ["#ffffff", 1]),
  FI: nordicCross("#ffffff", "#002f6c"),
  SE: nordicCross("#006aa7", "#fecc00"),
};

/** The drawing of a two-letter country code's flag, or null when there is none. */
export function flagShapes(code: string): readonly FlagShape[] | null {
  if (code === "") return null;
  return Object.hasOwn(flags, code.toUpperCase()) ? (flags[code.toUpperCase()] ?? null) : null;
}
