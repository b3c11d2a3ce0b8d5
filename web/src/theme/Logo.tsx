// The product mark: a red hexagon with a white "b" drawn as one open stroke.
const hexagon = "20,2.5 35.5,11.5 35.5,28.5 20,37.5 4.5,28.5 4.5,11.5";
const monogram = "M15.5 8.5 V28 H21 A5 5 0 0 0 21 18 H15.5";

export function Logo({ size = 28, title }: { size?: number; title?: string }) {
  const labelled = title !== undefined;
  return (
    <svg
      className={labelled ? "brenvo-mark" : undefined}
      width={size}
      height={size}
      viewBox="0 0 40 40"
      role={labelled ? "img" : undefined}
      aria-hidden={labelled ? undefined : "true"}
      focusable="false"
    >
      {labelled && <title>{title}</title>}
      <polygon points={hexagon} fill="#F51D39" />
      <path d={monogram} fill="none" stroke="#fff" strokeWidth={3.4} strokeLinecap="round" strokeLinejoin="round" />
    </svg>
  );
}
