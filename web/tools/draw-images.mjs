// Draws the page's two pictures (our own geometric art, no outside artwork) and writes them as
// lossy WebP into src/assets/. The drawing runs on a canvas in chromium, whose WebP encoder
// does the compression. Run with `npm run draw` after changing a drawing; the output is
// committed so that building the page needs no browser.
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { startChromium } from "./chromium.mjs";

const assets = join(dirname(fileURLToPath(import.meta.url)), "..", "src", "assets");

const pictures = [
  { file: "brenvo-arena.webp", width: 1254, height: 1254, scene: "arena", seed: 16 },
  { file: "brenvo-collage.webp", width: 1536, height: 1024, scene: "collage", seed: 27 },
];

// Runs inside the page. Everything it needs is defined within, since only its source crosses.
function draw({ width, height, scene, seed }) {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const g = canvas.getContext("2d");

  let state = seed >>> 0;
  const random = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let x = state;
    x = Math.imul(x ^ (x >>> 15), x | 1);
    x ^= x + Math.imul(x ^ (x >>> 7), x | 61);
    return ((x ^ (x >>> 14)) >>> 0) / 4294967296;
  };

  const hexagon = (cx, cy, r) => {
    g.beginPath();
    for (let i = 0; i < 6; i++) {
      const angle = Math.PI / 6 + (i * Math.PI) / 3;
      const x = cx + r * Math.cos(angle);
      const y = cy + r * Math.sin(angle);
      if (i === 0) g.moveTo(x, y);
      else g.lineTo(x, y);
    }
    g.closePath();
  };

  const glowStroke = (colour, lineWidth, blur) => {
    g.save();
    g.strokeStyle = colour;
    g.lineWidth = lineWidth;
    g.shadowColor = colour;
    g.shadowBlur = blur;
    g.stroke();
    g.restore();
  };

  // The product mark: red hexagon with the white "b" stroke, in its 40-unit box.
  const mark = (x, y, size) => {
    g.save();
    g.translate(x, y);
    g.scale(size / 40, size / 40);
    g.beginPath();
    [
      [20, 2.5],
      [35.5, 11.5],
      [35.5, 28.5],
      [20, 37.5],
      [4.5, 28.5],
      [4.5, 11.5],
    ].forEach(([px, py], i) => (i === 0 ? g.moveTo(px, py) : g.lineTo(px, py)));
    g.closePath();
    g.fillStyle = "#f51d39";
    g.shadowColor = "#f51d39";
    g.shadowBlur = 30;
    g.fill();
    g.shadowBlur = 0;
    g.beginPath();
    g.moveTo(15.5, 8.5);
    g.lineTo(15.5, 28);
    g.lineTo(21, 28);
    g.arc(21, 23, 5, Math.PI / 2, -Math.PI / 2, true);
    g.lineTo(15.5, 18);
    g.strokeStyle = "#ffffff";
    g.lineWidth = 3.4;
    g.lineCap = "round";
    g.lineJoin = "round";
    g.stroke();
    g.restore();
  };

  // A crate seen from the front and a little above: front, top and side faces.
  const crate = (x, y, w, h, depth, tone) => {
    const dx = depth * 0.55;
    const dy = depth * 0.45;
    g.fillStyle = `hsl(355 45% ${tone + 6}%)`;
    g.beginPath();
    g.moveTo(x, y);
    g.lineTo(x + dx, y - dy);
    g.lineTo(x + w + dx, y - dy);
    g.lineTo(x + w, y);
    g.closePath();
    g.fill();
    g.fillStyle = `hsl(355 40% ${tone - 3}%)`;
    g.beginPath();
    g.moveTo(x + w, y);
    g.lineTo(x + w + dx, y - dy);
    g.lineTo(x + w + dx, y + h - dy);
    g.lineTo(x + w, y + h);
    g.closePath();
    g.fill();
    g.fillStyle = `hsl(355 42% ${tone}%)`;
    g.fillRect(x, y, w, h);
    g.strokeStyle = `hsl(355 60% ${tone + 14}%)`;
    g.lineWidth = Math.max(2, w / 40);
    g.strokeRect(x + w * 0.08, y + h * 0.08, w * 0.84, h * 0.84);
    g.beginPath();
    g.moveTo(x + w * 0.08, y + h * 0.08);
    g.lineTo(x + w * 0.92, y + h * 0.92);
    g.moveTo(x + w * 0.92, y + h * 0.08);
    g.lineTo(x + w * 0.08, y + h * 0.92);
    g.stroke();
  };

  // Perspective floor grid towards a vanishing point.
  const floor = (vx, vy, top, bottom, left, right, colour) => {
    g.save();
    g.beginPath();
    g.rect(left, top, right - left, bottom - top);
    g.clip();
    const fade = g.createLinearGradient(0, top, 0, bottom);
    fade.addColorStop(0, "rgba(245, 29, 57, 0)");
    fade.addColorStop(1, colour);
    g.strokeStyle = fade;
    g.lineWidth = 2;
    for (let i = -14; i <= 14; i++) {
      g.beginPath();
      g.moveTo(vx, vy);
      g.lineTo(vx + i * (right - left) * 0.12, bottom + 400);
      g.stroke();
    }
    for (let k = 1; k < 14; k++) {
      const y = top + (bottom - top) * Math.pow(k / 14, 2.2);
      g.beginPath();
      g.moveTo(left, y);
      g.lineTo(right, y);
      g.stroke();
    }
    g.restore();
  };

  const embers = (count, x0, y0, x1, y1) => {
    for (let i = 0; i < count; i++) {
      const x = x0 + random() * (x1 - x0);
      const y = y0 + random() * (y1 - y0);
      const r = 0.8 + random() * 2.6;
      g.fillStyle = `rgba(255, ${90 + Math.floor(random() * 90)}, ${90 + Math.floor(random() * 40)}, ${0.25 + random() * 0.6})`;
      g.beginPath();
      g.arc(x, y, r, 0, Math.PI * 2);
      g.fill();
    }
  };

  const beams = (x, y, spread, length, count) => {
    for (let i = 0; i < count; i++) {
      const angle = Math.PI / 2 + (i - (count - 1) / 2) * spread;
      const w = 0.05 + random() * 0.05;
      const beam = g.createLinearGradient(x, y, x + Math.cos(angle) * length, y + Math.sin(angle) * length);
      beam.addColorStop(0, "rgba(255, 70, 90, 0.22)");
      beam.addColorStop(1, "rgba(255, 70, 90, 0)");
      g.fillStyle = beam;
      g.beginPath();
      g.moveTo(x, y);
      g.lineTo(x + Math.cos(angle - w) * length, y + Math.sin(angle - w) * length);
      g.lineTo(x + Math.cos(angle + w) * length, y + Math.sin(angle + w) * length);
      g.closePath();
      g.fill();
    }
  };

  // The arena: a lit hexagonal stage with crates, the mark hovering over it. `focus` is how far
  // down the mark sits: the home hero shows the lower middle of the picture.
  const arena = (x, y, w, h, focus = 0.42) => {
    g.save();
    g.beginPath();
    g.rect(x, y, w, h);
    g.clip();
    const sky = g.createRadialGradient(x + w * 0.5, y + h * focus, 10, x + w * 0.5, y + h * focus, Math.max(w, h) * 0.75);
    sky.addColorStop(0, "#4a0d18");
    sky.addColorStop(0.45, "#1f070c");
    sky.addColorStop(1, "#0b0607");
    g.fillStyle = sky;
    g.fillRect(x, y, w, h);

    beams(x + w * 0.5, y - h * 0.05, 0.16, h * 0.95, 7);
    const horizon = y + h * (focus + 0.18);
    floor(x + w * 0.5, horizon, horizon, y + h, x, x + w, "rgba(245, 29, 57, 0.55)");

    const cx = x + w * 0.5;
    const cy = y + h * focus;
    const r = Math.min(w, h) * 0.27;
    for (let ring = 3; ring >= 1; ring--) {
      hexagon(cx, cy, r * (0.6 + ring * 0.2));
      glowStroke(`rgba(245, 29, 57, ${0.18 + 0.2 * (3 - ring)})`, 3 + ring, 24);
    }
    hexagon(cx, cy, r * 0.78);
    const core = g.createLinearGradient(cx, cy - r, cx, cy + r);
    core.addColorStop(0, "rgba(58, 10, 18, 0.9)");
    core.addColorStop(1, "rgba(16, 7, 9, 0.95)");
    g.fillStyle = core;
    g.fill();
    mark(cx - r * 0.42, cy - r * 0.42, r * 0.84);

    // Stage edge: a flattened hexagon on the floor.
    g.save();
    g.translate(cx, horizon + h * 0.07);
    g.scale(1, 0.28);
    hexagon(0, 0, w * 0.36);
    g.restore();
    glowStroke("rgba(255, 46, 74, 0.8)", 3, 30);

    const unit = w / 12;
    const ground = y + h * Math.min(0.97, focus + 0.5);
    crate(x + unit * 0.6, ground - unit * 2.2, unit * 2.2, unit * 2.2, unit * 1.2, 16);
    crate(x + unit * 1.0, ground - unit * 3.7, unit * 1.5, unit * 1.5, unit * 0.9, 13);
    crate(x + unit * 8.9, ground - unit * 2.4, unit * 2.4, unit * 2.4, unit * 1.3, 15);
    crate(x + unit * 9.4, ground - unit * 3.8, unit * 1.4, unit * 1.4, unit * 0.8, 12);
    embers(Math.floor((w * h) / 9000), x, y, x + w, y + h * 0.9);

    const vignette = g.createRadialGradient(x + w / 2, y + h / 2, Math.min(w, h) * 0.35, x + w / 2, y + h / 2, Math.max(w, h) * 0.75);
    vignette.addColorStop(0, "rgba(0, 0, 0, 0)");
    vignette.addColorStop(1, "rgba(0, 0, 0, 0.65)");
    g.fillStyle = vignette;
    g.fillRect(x, y, w, h);
    g.restore();
  };

  // A top-down map: corridors and sites as outlined blocks, with a radar sweep.
  const radar = (x, y, w, h) => {
    g.fillStyle = "#120809";
    g.fillRect(x, y, w, h);
    g.strokeStyle = "rgba(255, 70, 90, 0.12)";
    g.lineWidth = 1;
    for (let gx = x; gx < x + w; gx += 24) {
      g.beginPath();
      g.moveTo(gx, y);
      g.lineTo(gx, y + h);
      g.stroke();
    }
    for (let gy = y; gy < y + h; gy += 24) {
      g.beginPath();
      g.moveTo(x, gy);
      g.lineTo(x + w, gy);
      g.stroke();
    }
    g.fillStyle = "rgba(255, 70, 90, 0.14)";
    g.strokeStyle = "rgba(255, 120, 135, 0.7)";
    g.lineWidth = 3;
    for (let i = 0; i < 9; i++) {
      const bw = w * (0.12 + random() * 0.22);
      const bh = h * (0.1 + random() * 0.22);
      const bx = x + random() * (w - bw);
      const by = y + random() * (h - bh);
      g.fillRect(bx, by, bw, bh);
      g.strokeRect(bx, by, bw, bh);
    }
    const cx = x + w * 0.55;
    const cy = y + h * 0.5;
    const r = Math.min(w, h) * 0.42;
    for (let ring = 1; ring <= 3; ring++) {
      g.beginPath();
      g.arc(cx, cy, (r * ring) / 3, 0, Math.PI * 2);
      g.strokeStyle = "rgba(245, 29, 57, 0.45)";
      g.lineWidth = 2;
      g.stroke();
    }
    const sweep = g.createConicGradient(-Math.PI / 2, cx, cy);
    sweep.addColorStop(0, "rgba(245, 29, 57, 0.45)");
    sweep.addColorStop(0.18, "rgba(245, 29, 57, 0)");
    sweep.addColorStop(1, "rgba(245, 29, 57, 0)");
    g.fillStyle = sweep;
    g.beginPath();
    g.arc(cx, cy, r, 0, Math.PI * 2);
    g.fill();
    for (let i = 0; i < 6; i++) {
      const a = random() * Math.PI * 2;
      const d = random() * r * 0.9;
      g.beginPath();
      g.arc(cx + Math.cos(a) * d, cy + Math.sin(a) * d, 6, 0, Math.PI * 2);
      g.fillStyle = i < 3 ? "#ff4d63" : "#f4f4f5";
      g.shadowColor = g.fillStyle;
      g.shadowBlur = 14;
      g.fill();
      g.shadowBlur = 0;
    }
  };

  // A sight: rings and ticks over a dark red field.
  const sight = (x, y, w, h) => {
    const field = g.createRadialGradient(x + w / 2, y + h / 2, 10, x + w / 2, y + h / 2, Math.max(w, h) * 0.7);
    field.addColorStop(0, "#3a0a12");
    field.addColorStop(1, "#0b0607");
    g.fillStyle = field;
    g.fillRect(x, y, w, h);
    const cx = x + w / 2;
    const cy = y + h / 2;
    const r = Math.min(w, h) * 0.36;
    g.beginPath();
    g.arc(cx, cy, r, 0, Math.PI * 2);
    glowStroke("rgba(255, 46, 74, 0.9)", 4, 18);
    g.beginPath();
    g.arc(cx, cy, r * 0.55, 0, Math.PI * 2);
    glowStroke("rgba(255, 138, 153, 0.6)", 2, 10);
    g.beginPath();
    for (const [ax, ay] of [
      [1, 0],
      [-1, 0],
      [0, 1],
      [0, -1],
    ]) {
      g.moveTo(cx + ax * r * 0.18, cy + ay * r * 0.18);
      g.lineTo(cx + ax * r * 1.15, cy + ay * r * 1.15);
    }
    glowStroke("#f4f4f5", 3, 8);
    g.beginPath();
    g.arc(cx, cy, 5, 0, Math.PI * 2);
    g.fillStyle = "#f51d39";
    g.fill();
  };

  // Crates stacked under a hanging light.
  const stack = (x, y, w, h) => {
    const wall = g.createLinearGradient(x, y, x, y + h);
    wall.addColorStop(0, "#28060c");
    wall.addColorStop(1, "#0b0607");
    g.fillStyle = wall;
    g.fillRect(x, y, w, h);
    beams(x + w * 0.5, y, 0.22, h * 1.1, 3);
    const unit = Math.min(w, h) / 5;
    const base = y + h - unit * 0.8;
    crate(x + w * 0.12, base - unit * 1.8, unit * 1.8, unit * 1.8, unit, 17);
    crate(x + w * 0.12 + unit * 1.9, base - unit * 1.8, unit * 1.8, unit * 1.8, unit, 14);
    crate(x + w * 0.12 + unit * 0.9, base - unit * 3.5, unit * 1.7, unit * 1.7, unit, 19);
    embers(40, x, y, x + w, y + h);
  };

  // A scoreboard: two teams' bars with rounds won.
  const scores = (x, y, w, h) => {
    g.fillStyle = "#140809";
    g.fillRect(x, y, w, h);
    const rows = 5;
    const pad = w * 0.08;
    const rowH = (h - pad * 2) / (rows * 2 + 1);
    for (let i = 0; i < rows * 2; i++) {
      const ry = y + pad + i * rowH + (i >= rows ? rowH : 0);
      const share = 0.3 + random() * 0.65;
      g.fillStyle = "rgba(255, 255, 255, 0.05)";
      g.fillRect(x + pad, ry + rowH * 0.2, w - pad * 2, rowH * 0.6);
      g.fillStyle = i < rows ? "rgba(245, 29, 57, 0.75)" : "rgba(163, 160, 166, 0.55)";
      g.fillRect(x + pad, ry + rowH * 0.2, (w - pad * 2) * share, rowH * 0.6);
    }
    g.strokeStyle = "#ff465a59";
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(x + pad, y + pad + rows * rowH + rowH / 2);
    g.lineTo(x + w - pad, y + pad + rows * rowH + rowH / 2);
    g.stroke();
  };

  const tile = (x, y, w, h, paint) => {
    g.save();
    g.beginPath();
    g.roundRect(x, y, w, h, 28);
    g.clip();
    paint(x, y, w, h);
    g.restore();
    g.beginPath();
    g.roundRect(x + 1, y + 1, w - 2, h - 2, 28);
    g.strokeStyle = "rgba(255, 70, 90, 0.35)";
    g.lineWidth = 2;
    g.stroke();
  };

  if (scene === "arena") {
    arena(0, 0, width, height, 0.62);
  } else {
    g.fillStyle = "#0b0607";
    g.fillRect(0, 0, width, height);
    const gap = 20;
    const col = (width - gap * 5) / 4;
    const row = (height - gap * 3) / 2;
    const at = (c) => gap + c * (col + gap);
    tile(at(0), gap, col * 2 + gap, row * 2 + gap, arena);
    tile(at(2), gap, col, row, sight);
    tile(at(3), gap, col, row, radar);
    tile(at(2), gap * 2 + row, col, row, stack);
    tile(at(3), gap * 2 + row, col, row, scores);
  }
  return canvas.toDataURL("image/webp", 0.86);
}

const { context, close } = await startChromium();
try {
  const page = await context.newPage();
  for (const picture of pictures) {
    const url = await page.evaluate(draw, picture);
    const prefix = "data:image/webp;base64,";
    if (!url.startsWith(prefix)) throw new Error(`${picture.file}: the browser made no WebP`);
    const bytes = Buffer.from(url.slice(prefix.length), "base64");
    writeFileSync(join(assets, picture.file), bytes);
    console.log(`${picture.file}: ${picture.width}×${picture.height}, ${bytes.length} bytes`);
  }
} finally {
  await close();
}
