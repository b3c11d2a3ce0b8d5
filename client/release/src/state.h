#pragma once

// What a managed build folder says about itself: the installed manifest, the installed state
// with the stamps of its files, and the journal of an update that is being applied.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/base/json.h"
#include "client/base/result.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/manifest.h"

namespace release::fsutil {

// Reads a stamp as the state file holds it ({"size": …, "mtime": …}; other members skipped).
void decode_fields(base::json::ObjectReader& reader, Stamp& stamp);

}  // namespace release::fsutil

namespace release::update {

namespace fs = std::filesystem;
using manifest::FileEntry;
using manifest::Manifest;
using Stamp = fsutil::Stamp;

// The library's own files in the build folder. The two manifest names are single names in the
// root; the others are "/"-separated paths for fsutil::join_rel.
inline constexpr std::string_view kInstalledManifestName = "manifest.json";
inline constexpr std::string_view kInstalledSignatureName = "manifest.json.minisig";
inline constexpr std::string_view kUpdateFolder = "brenvo/update";
inline constexpr std::string_view kStatePath = "brenvo/update/state.json";
inline constexpr std::string_view kJournalPath = "brenvo/update/journal.json";
inline constexpr std::string_view kStagingPath = "brenvo/update/staging";

// Relative path → stamp, in the byte-wise order of the paths.
using StampMap = std::map<std::string, Stamp>;

// The installed state.
struct State {
  std::string channel;
  std::string version;
  std::uint64_t serial = 0;
  // One stamp per file of the installed manifest that is not the player's and that existed when
  // the state was written.
  StampMap files;
};

// An update that has been downloaded and is being applied.
struct Journal {
  std::string manifest;              // the channel manifest's text, exactly as fetched
  std::string signature;             // its signature's text, exactly as fetched
  std::vector<FileEntry> writes;     // in the new manifest's order; blobs are staged
  std::vector<std::string> deletes;  // files of the installed manifest, in its order
};

void decode_fields(base::json::ObjectReader& reader, State& state);
void decode_fields(base::json::ObjectReader& reader, Journal& journal);

// Two-space indented JSON without a trailing newline, members in declaration order.
std::string encode_state(const State& state);
// Compact JSON. Fails only when a text is not valid UTF-8.
base::Result<std::string> encode_journal(const Journal& journal);

// Members the records do not define are skipped; file entries follow the manifest's rules.
base::Result<State> decode_state(std::string_view text);
base::Result<Journal> decode_journal(std::string_view text);

// What a journal must pass before it may change anything: its manifest text parses, every write
// is one of that manifest's files exactly, and every delete is a file of `installed` (the
// manifest the update replaces). So its paths pass the manifest path rules and its sha256
// texts, which name blobs in the staging folder, have their form. Answers the parsed manifest.
base::Result<Manifest> check_journal(const Journal& journal,
                                     const std::optional<Manifest>& installed);
// The same for a journal whose manifest text the caller has parsed into `parsed` already.
base::Result<void> check_journal_files(const Journal& journal, const Manifest& parsed,
                                       const std::optional<Manifest>& installed);

// The stored state; none when it is missing or unreadable in any way.
std::optional<State> read_state(const fs::path& root);

// The installed manifest; none when "manifest.json" is not there. Its signature is not checked:
// it was verified when it was fetched.
base::Result<std::optional<Manifest>> load_installed_manifest(const fs::path& root);
// The two halves of it, for a reader that keeps the bytes: the text of "manifest.json" (none
// when it is not there), and that text parsed, an error naming the file.
base::Result<std::optional<std::string>> read_installed_manifest(const fs::path& root);
base::Result<Manifest> parse_installed_manifest(const fs::path& root, std::string_view text);

// The stamp of the file at `relative` in the root, with that path; none when it has none.
std::optional<std::pair<std::string, Stamp>> stamp_of(const fs::path& root,
                                                      std::string_view relative);

// The stamps of the manifest's files that exist and are not the player's.
StampMap manifest_stamps(const fs::path& root, const Manifest& manifest);

}  // namespace release::update
