import { useCallback, useEffect, useRef, useState } from "react";
import { equip, inventory } from "../../bridge";
import { t } from "../../dictionary/dictionary";
import type { OwnedItem } from "../../records/types";
import { slotOf } from "../../records/slots";
import { categories, categoryOf, isRarity, itemLabel, ownedItems, type Category } from "./inventory";
import { SiteLink } from "./SiteLink";

function OwnedCard({ owned, disabled, onWear }: { owned: OwnedItem; disabled: boolean; onWear: () => void }) {
  const { item } = owned;
  return (
    <li className={isRarity(item.rarity) ? `card inv-item rar-${item.rarity}` : "card inv-item"}>
      <span className="inv-name wrap-anywhere">{item.name}</span>
      <span className="small text-2">{itemLabel(item)}</span>
      <span className="inv-state">
        {owned.equipped && <span className="pill pill-good">{t.profile.equipped}</span>}
        {owned.listed && <span className="pill pill-warn">{t.profile.listed}</span>}
      </span>
      {!owned.listed && (
        <button type="button" className="btn btn-sm inv-wear" disabled={disabled} onClick={onWear}>
          {owned.equipped ? t.profile.unequip : t.profile.equip}
        </button>
      )}
    </li>
  );
}

/**
 * What the player owns, by category, worn and taken off from here. After a change the list is
 * read again: the service decides which other item left the slot.
 */
export function InventoryTab() {
  const [items, setItems] = useState<OwnedItem[] | null>(null);
  const [filter, setFilter] = useState<Category>("all");
  const [wearing, setWearing] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const live = useRef(false);

  const load = useCallback(
    () =>
      inventory().then(
        (answer) => live.current && setItems(ownedItems(answer)),
        // The items already shown stay.
        () => live.current && setError(t.profile.loadFailed),
      ),
    [],
  );
  useEffect(() => {
    live.current = true;
    void load();
    return () => {
      live.current = false;
    };
  }, [load]);

  const wear = async (owned: OwnedItem) => {
    const slot = slotOf(owned.item);
    if (owned.listed || typeof slot !== "string" || wearing !== null) return;
    setWearing(owned.id);
    setError(null);
    try {
      await equip(slot, owned.equipped ? null : owned.id);
      await load();
    } catch {
      if (live.current) setError(t.profile.equipFailed);
    } finally {
      if (live.current) setWearing(null);
    }
  };

  const errorNotice = error !== null && (
    <div className="notice notice-error" role="alert">
      {error}
    </div>
  );
  if (items === null) return errorNotice || null;

  const count = (category: Category) =>
    category === "all" ? items.length : items.filter((owned) => categoryOf(owned.item) === category).length;
  const shown = filter === "all" ? items : items.filter((owned) => categoryOf(owned.item) === filter);
  return (
    <div className="inventory">
      <div className="segmented" role="group" aria-label={t.profile.tabs.inventory}>
        {categories.map((category) => (
          <button
            key={category}
            type="button"
            className="segment"
            aria-pressed={filter === category}
            onClick={() => setFilter(category)}
          >
            {t.profile.filters[category]} <span className="segment-count">{count(category)}</span>
          </button>
        ))}
      </div>
      <p className="small muted">{t.profile.inGameNote}</p>
      {errorNotice}
      {items.length === 0 ? (
        <p className="text-2">{t.profile.noItems}</p>
      ) : (
        <ul className="inv-grid">
          {shown.map((owned) => (
            <OwnedCard key={owned.id} owned={owned} disabled={wearing !== null} onWear={() => void wear(owned)} />
          ))}
        </ul>
      )}
      <p className="small text-2 inv-footer">
        {t.profile.siteNote}
        <SiteLink page="shop">{t.profile.toShop}</SiteLink>
        <SiteLink page="market">{t.profile.toMarket}</SiteLink>
      </p>
    </div>
  );
}
