import type { ReactNode } from "react";

/** One figure of the statistics: its name, the figure and an optional line under it. */
export function StatTile({ label, value, note }: { label: string; value: ReactNode; note?: string | null }) {
  return (
    <div className="card stat-tile">
      <p className="stat-label">{label}</p>
      <p className="stat-number">{value}</p>
      {note !== undefined && note !== null && <p className="stat-note small muted ellipsis">{note}</p>}
    </div>
  );
}
