import { flagShapes } from "../../records/flags";

// Absent where the browser has no region names; the code then stands for itself.
const regionNames = (() => {
  try {
    return new Intl.DisplayNames(["ru"], { type: "region" });
  } catch {
    return null;
  }
})();

/**
 * The Russian name of a region code, or the code itself. The code comes from the listing: one
 * that is no region code at all (Intl refuses it) is shown as it is instead of failing the row.
 */
export function regionLabel(code: string): string {
  const upper = code.toUpperCase();
  try {
    return regionNames?.of(upper) ?? upper;
  } catch {
    return upper;
  }
}

/** A server's country: its flag where there is a drawing, else its code; "—" without one. */
export function CountryFlag({ code }: { code: unknown }) {
  if (typeof code !== "string" || code.trim() === "") return <span className="muted">—</span>;
  const label = regionLabel(code);
  const shapes = flagShapes(code);
  if (shapes === null)
    return (
      <span className="flag-code" title={label}>
        {code.toUpperCase()}
      </span>
    );
  return (
    <svg className="flag" width={21} height={14} viewBox="0 0 30 20" role="img" aria-label={label}>
      <title>{label}</title>
      {shapes.map((shape, index) =>
        shape.kind === "rect" ? (
          <rect key={index} x={shape.x} y={shape.y} width={shape.width} height={shape.height} fill={shape.fill} />
        ) : (
          <circle key={index} cx={shape.cx} cy={shape.cy} r={shape.r} fill={shape.fill} />
        ),
      )}
    </svg>
  );
}
