const NBSP = "\u00a0";
const MINUS = "\u2212";

/** Money text of a whole number of kopecks: "1 234 567,89 ₽" with no-break spaces. */
export function formatKop(amount: number): string {
  const sign = amount < 0 ? MINUS : "";
  const absolute = Math.abs(amount);
  const roubles = Math.floor(absolute / 100);
  const kopecks = absolute % 100;
  const grouped = String(roubles).replace(/\B(?=(\d{3})+(?!\d))/g, NBSP);
  const fraction = kopecks === 0 ? "" : `,${String(kopecks).padStart(2, "0")}`;
  return `${sign}${grouped}${fraction}${NBSP}₽`;
}
