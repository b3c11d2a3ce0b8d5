import type { ReactNode } from "react";
import { openSite, type SitePage } from "../../bridge";
import { Icon } from "../../theme/Icon";

/** A page of the community's site, opened in the system browser. */
export function SiteLink({ page, children }: { page: SitePage; children: ReactNode }) {
  return (
    <button type="button" className="link-btn site-link" onClick={() => void openSite(page).catch(() => {})}>
      {children}
      <Icon name="external" size={12} />
    </button>
  );
}
