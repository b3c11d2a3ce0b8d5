import { t } from "../../dictionary/dictionary";
import type { Listing } from "../../state";

/** How the listing stands, above every list of servers; nothing while it is fine. */
export function ListingNotice({ listing }: { listing: Listing }) {
  const held = listing.items !== null && listing.items.length > 0;
  if (listing.offline)
    return (
      <div className="notice notice-warn listing-notice">
        {t.servers.offline}
        {held && t.servers.cached}
      </div>
    );
  if (listing.error !== null)
    return (
      <div className="notice notice-warn listing-notice">
        {held ? t.servers.staleError : t.servers.error}{" "}
        <button type="button" className="link-btn" disabled={listing.loading} onClick={listing.reload}>
          {listing.loading ? t.servers.checking : t.servers.retry}
        </button>
      </div>
    );
  if (listing.items === null) return <div className="notice listing-notice">{t.servers.loading}</div>;
  return null;
}
