import type { ReactNode } from "react";

/**
 * One setting: its name and hint on the left, its control on the right. A row whose control
 * is a single field is a label, so its text names the field and a click on it reaches it.
 */
export function SettingRow({
  label,
  hint,
  children,
  asLabel = true,
}: {
  label: string;
  hint?: ReactNode;
  children: ReactNode;
  asLabel?: boolean;
}) {
  const Row = asLabel ? "label" : "div";
  return (
    <Row className="setting-row">
      <span className="setting-text">
        <span className="setting-label">{label}</span>
        {hint !== undefined && hint !== null && <span className="setting-hint">{hint}</span>}
      </span>
      <span className="setting-control">{children}</span>
    </Row>
  );
}
