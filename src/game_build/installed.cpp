/*
 * Reads the manifest installed in a folder and hands it out as a shared, immutable object.
 * installed_manifest looks the bytes it has read up in one process-wide cache and parses them only
 * on a miss. The other two functions go through it: installed_build folds a failure into "no
 * build", while require_installed_manifest turns a missing manifest into an error for the page.
 */
#include "src/game_build/installed.h"

#include <algorithm>
#include <string>
#include <vector>

#include "client/base/mutex.h"
#include "client/release/src/apply.h"
#include "client/release/src/state.h"
#include "src/game_build/error_text.h"

namespace client_build {

using base::Result;

namespace {

// The last parse of each folder's manifest, by the exact bytes it was parsed from.
class ParsedManifests {
 public:
  std::optional<InstalledManifest> find(const fs::path& folder, std::string_view bytes) {
    base::MutexLock lock(mutex_);
    for (const Entry& e : entries_) {
      // Both must match: a manifest rewritten on disk has other bytes, misses here and is parsed
      // again.
      if (e.folder == folder && e.bytes == bytes) return e.manifest;
    }
    return std::nullopt;
  }

  void keep(const fs::path& folder, std::string bytes, InstalledManifest manifest) {
    base::MutexLock lock(mutex_);
    // Removing the folder's own older parse first keeps one entry per folder. With A and B held,
    // new bytes for B replace B and leave A in place; only a third folder pushes the oldest out.
    std::erase_if(entries_, [&folder](const Entry& e) { return e.folder == folder; });
    // A launcher knows one build folder, two while the player moves it.
    if (entries_.size() == kFolders) entries_.erase(entries_.begin());
    entries_.push_back(Entry{folder, std::move(bytes), std::move(manifest)});
  }

 private:
  static constexpr std::size_t kFolders = 2;
  struct Entry {
    fs::path folder;
    std::string bytes;
    InstalledManifest manifest;
  };
  base::Mutex mutex_;
  std::vector<Entry> entries_ GUARDED_BY(mutex_);  // oldest first
};

ParsedManifests& parsed_manifests() {
  static ParsedManifests parsed;
  return parsed;
}

}  // namespace

Result<std::optional<InstalledManifest>> installed_manifest(const fs::path& folder) {
  ASSIGN_OR_RETURN(std::optional<std::string> bytes,
                   release::update::read_installed_manifest(folder));
  if (!bytes) return std::optional<InstalledManifest>();
  ParsedManifests& parsed = parsed_manifests();
  if (auto known = parsed.find(folder, *bytes)) return known;
  // The cache is not locked during the parse, so two threads may parse the same bytes, and the
  // later keep replaces the earlier entry. Bytes that fail to parse are never kept.
  ASSIGN_OR_RETURN(release::manifest::Manifest manifest,
                   release::update::parse_installed_manifest(folder, *bytes));
  auto shared = std::make_shared<const release::manifest::Manifest>(std::move(manifest));
  parsed.keep(folder, std::move(*bytes), shared);
  return std::optional<InstalledManifest>(std::move(shared));
}

std::optional<InstalledBuild> installed_build(const fs::path& folder) {
  auto loaded = installed_manifest(folder);
  if (!loaded.ok() || !loaded->has_value()) return std::nullopt;
  // The three stars pass through the result, the optional and the shared pointer, the first two of
  // which were tested above.
  const release::manifest::Manifest& manifest = ***loaded;
  return InstalledBuild{manifest.version, manifest.channel};
}

Result<InstalledManifest> require_installed_manifest(const fs::path& folder) {
  auto loaded = installed_manifest(folder);
  if (!loaded.ok()) return page_error(loaded.error());
  if (!loaded->has_value()) return page_error(release::update::UpdateError::not_installed());
  return std::move(**loaded);
}

}  // namespace client_build
