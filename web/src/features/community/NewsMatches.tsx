import { useCallback, useEffect, useRef, useState } from "react";
import { communityRequest } from "../../bridge";
import { shortDay, shortDayTime } from "../../records/dates";
import type { NewsItem } from "../../records/types";
import { feedFilters, foldNews, readMatches, type FeedFilter, type Match } from "./feed";
import { FoldedText } from "./PostCard";
import { c } from "./texts";

export type Matches = { state: "loading" } | { state: "failed" } | { state: "loaded"; items: Match[] };

/** The latest 5×5 results: asked once when the screen opens, and again on request. */
export function useRecentMatches(): { matches: Matches; retry: () => void } {
  const [matches, setMatches] = useState<Matches>({ state: "loading" });
  const onScreen = useRef(true);
  const load = useCallback(() => {
    communityRequest({ operation: "recent_matches" }).then(
      (answer) => onScreen.current && setMatches({ state: "loaded", items: readMatches(answer) }),
      () => onScreen.current && setMatches({ state: "failed" }),
    );
  }, []);
  useEffect(() => {
    onScreen.current = true;
    load();
    return () => {
      onScreen.current = false;
    };
  }, [load]);
  return {
    matches,
    retry: () => {
      setMatches({ state: "loading" });
      load();
    },
  };
}

export function FilterGroup({ filter, onChange }: { filter: FeedFilter; onChange: (filter: FeedFilter) => void }) {
  return (
    <div className="feed-filters" role="group" aria-label={c.filterLabel}>
      {feedFilters.map((entry) => (
        <button
          key={entry}
          type="button"
          className="btn btn-sm feed-filter"
          aria-pressed={entry === filter}
          onClick={() => onChange(entry)}
        >
          {c.filters[entry]}
        </button>
      ))}
    </div>
  );
}

function NewsCard({ item, whole }: { item: NewsItem; whole: boolean }) {
  return (
    <article className="feed-card news">
      <div className="news-head">
        <span className="news-brand">{c.brand}</span>
        {item.pinned && <span className="pill pill-accent">{c.pinned}</span>}
        <span className="muted small">{shortDay(item.created_at)}</span>
      </div>
      <h3 className="news-title">{item.title}</h3>
      <FoldedText body={item.body} folded={whole ? null : foldNews(item.body)} className="news-body" />
    </article>
  );
}

function MatchCard({ match }: { match: Match }) {
  const won = (side: "t" | "ct") => (match.winner === side ? "match-side match-won" : "match-side");
  return (
    <li className="match">
      <span className="match-map ellipsis">{match.map}</span>
      <span className="match-time muted small">{shortDayTime(match.ended_at)}</span>
      <span className="match-score">
        <span className={won("t")}>T {match.score_t}</span>:<span className={won("ct")}>{match.score_ct} CT</span>
      </span>
      <span className="match-result">{match.winner === "draw" ? c.draw : c.victory(match.winner.toUpperCase())}</span>
    </li>
  );
}

/** The official news and the 5×5 results above the posts of the feed. */
export function NewsMatches({
  filter,
  firstPage,
  news,
  matches,
  onFilter,
  onRetryMatches,
}: {
  filter: FeedFilter;
  firstPage: boolean;
  news: NewsItem[];
  matches: Matches;
  onFilter: (filter: FeedFilter) => void;
  onRetryMatches: () => void;
}) {
  const allNews = filter === "news";
  const allMatches = filter === "matches";
  let shownNews: NewsItem[] = [];
  if (allNews) shownNews = news;
  else if (filter === "all" && firstPage) shownNews = news.slice(0, 1);

  const loaded = matches.state === "loaded" ? matches.items : [];
  let results = null;
  if (allMatches || (filter === "all" && firstPage && loaded.length > 0)) {
    const shown = allMatches ? loaded : loaded.slice(0, 1);
    let body;
    if (matches.state === "loading") body = <p className="muted">{c.matchesLoading}</p>;
    else if (matches.state === "failed")
      body = (
        <p className="text-2">
          {c.matchesFailed}
          <button type="button" className="link-btn" onClick={onRetryMatches}>
            {c.retry}
          </button>
        </p>
      );
    else if (shown.length === 0) body = <p className="text-2">{c.noMatches}</p>;
    else
      body = (
        <ol className="matches-list">
          {shown.map((match) => (
            <MatchCard key={match.id} match={match} />
          ))}
        </ol>
      );
    results = (
      <section className="feed-card matches" aria-label={c.matchesRegion}>
        <div className="matches-head">
          <h2 className="section-title">{allMatches ? c.latestMatches : c.latestMatch}</h2>
          {!allMatches && loaded.length > 1 && (
            <button type="button" className="link-btn" onClick={() => onFilter("matches")}>
              {c.moreMatches}
            </button>
          )}
        </div>
        {body}
      </section>
    );
  }

  return (
    <>
      <FilterGroup filter={filter} onChange={onFilter} />
      {shownNews.map((item) => (
        <NewsCard key={item.id} item={item} whole={allNews} />
      ))}
      {allNews && news.length === 0 && <p className="screen-empty text-2">{c.noNews}</p>}
      {results}
    </>
  );
}
