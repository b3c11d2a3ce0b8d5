import { t } from "../../dictionary/dictionary";
import { regionLabel } from "./CountryFlag";
import { anyFilter, type FilterOptions, type Filters, type Option, type SortOrder } from "./filters";
import { modeName } from "./servers";

const SEARCH_LIMIT = 64;

/** The options of one select; a chosen value that no server has any more stays selectable. */
function choices(options: readonly Option[], chosen: string | undefined, label: (value: string) => string) {
  const all = chosen && !options.some((option) => option.value === chosen) ? [{ value: chosen, count: 0 }, ...options] : options;
  return all.map((option) => (
    <option key={option.value} value={option.value}>
      {option.count > 0 ? `${label(option.value)} (${option.count})` : label(option.value)}
    </option>
  ));
}

function Choice({
  label,
  any,
  value,
  options,
  name,
  onChange,
}: {
  label: string;
  any: string;
  value: string | undefined;
  options: readonly Option[];
  name: (value: string) => string;
  onChange: (value: string | undefined) => void;
}) {
  return (
    <span className="select">
      <select aria-label={label} value={value ?? ""} onChange={(event) => onChange(event.target.value || undefined)}>
        <option value="">{any}</option>
        {choices(options, value, name)}
      </select>
    </span>
  );
}

function Flag({ label, on, onChange }: { label: string; on: boolean; onChange: (on: boolean) => void }) {
  return (
    <label className="filter-flag">
      <input type="checkbox" checked={on} onChange={(event) => onChange(event.target.checked)} />
      {label}
    </label>
  );
}

const asIs = (value: string) => value;

/** Search, the three choices, the three flags, the sort and the reset of the server list. */
export function FilterBar({
  filters,
  options,
  onChange,
}: {
  filters: Filters;
  options: FilterOptions;
  onChange: (filters: Filters) => void;
}) {
  const set = (change: Partial<Filters>) => onChange({ ...filters, ...change });
  const flag = (key: "not_empty" | "not_full" | "no_password") => (on: boolean) => set({ [key]: on ? true : undefined });
  return (
    <div className="filters">
      <div className="filters-grid">
        <input
          className="input input-filter"
          type="search"
          placeholder={t.servers.search}
          aria-label={t.servers.search}
          maxLength={SEARCH_LIMIT}
          value={filters.q}
          onChange={(event) => set({ q: event.target.value })}
        />
        <Choice label={t.servers.columns.mode} any={t.servers.anyMode} value={filters.mode} options={options.modes} name={modeName} onChange={(mode) => set({ mode })} />
        <Choice label={t.servers.columns.map} any={t.servers.anyMap} value={filters.map} options={options.maps} name={asIs} onChange={(map) => set({ map })} />
        <Choice
          label={t.servers.columns.country}
          any={t.servers.anyCountry}
          value={filters.country}
          options={options.countries}
          name={regionLabel}
          onChange={(country) => set({ country })}
        />
      </div>
      <div className="filters-row">
        <Flag label={t.servers.notEmpty} on={filters.not_empty === true} onChange={flag("not_empty")} />
        <Flag label={t.servers.notFull} on={filters.not_full === true} onChange={flag("not_full")} />
        <Flag label={t.servers.noPassword} on={filters.no_password === true} onChange={flag("no_password")} />
        <label className="filters-sort-label">
          {t.servers.sort}
          <span className="select filters-sort">
            <select value={filters.sort} onChange={(event) => set({ sort: event.target.value as SortOrder })}>
              <option value="online">{t.servers.sorts.online}</option>
              <option value="name">{t.servers.sorts.name}</option>
              <option value="map">{t.servers.sorts.map}</option>
            </select>
          </span>
        </label>
        {anyFilter(filters) && (
          <button type="button" className="link-btn" onClick={() => onChange({ sort: filters.sort, q: "" })}>
            {t.servers.reset}
          </button>
        )}
      </div>
    </div>
  );
}
