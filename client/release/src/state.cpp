/*
 * Converts the installed state and the update journal to and from JSON, and loads and checks them
 * against manifests. Encoding builds ordered JSON objects by hand; decoding goes through the
 * `decode_fields` overloads, which `parse_as` applies to the records. A decoded journal must pass
 * `check_journal` or `check_journal_files` before its paths are acted on, since decoding alone
 * does not compare them with any manifest. Reading is lenient for the state, where any failure
 * means "none", and strict for the manifest, where a file that exists but cannot be read or parsed
 * is an error.
 */
#include "client/release/src/state.h"

#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/release/src/workers.h"

namespace release::fsutil {

// Lives in Stamp's own namespace, so an unqualified call can find it by argument type when the
// values of the state's "files" map are decoded.
void decode_fields(base::json::ObjectReader& r, Stamp& s) {
  r.required("size", s.size).required("mtime", s.mtime);
}

}  // namespace release::fsutil

namespace release::update {

using base::Error;
using base::Result;
using base::json::Value;

// Names here must match those written by `encode_state`; a rename on one side makes stored states
// unreadable, which `read_state` reports as no state.
void decode_fields(base::json::ObjectReader& r, State& s) {
  r.required("channel", s.channel)
      .required("version", s.version)
      .required("serial", s.serial)
      .required("files", s.files);
}

// The counterpart of `encode_journal`: the manifest is held as one text rather than as nested
// JSON, so its exact bytes survive the round trip for the signature.
void decode_fields(base::json::ObjectReader& r, Journal& j) {
  r.required("manifest", j.manifest)
      .required("signature", j.signature)
      .required("writes", j.writes)
      .required("deletes", j.deletes);
}

namespace {

// Appends without the ordered map's own search for the key: the callers' keys are unique, and a
// state of ten thousand files would feel a linear search per insert.
void append_member(Value& object, std::string key, Value value) {
  // The object type is a sequence of pairs, so appending keeps the order of calls as the order in
  // the text. A key added twice would appear twice. `object` must already be a JSON object, or
  // `get_ref` throws; hence each caller starts from `Value::object()`.
  object.get_ref<Value::object_t&>().emplace_back(std::move(key), std::move(value));
}

Value stamp_value(const Stamp& s) {
  Value v = Value::object();
  append_member(v, "size", s.size);
  append_member(v, "mtime", s.mtime);
  return v;
}

Value entry_value(const FileEntry& e) {
  Value v = Value::object();
  append_member(v, "path", e.path);
  append_member(v, "size", e.size);
  append_member(v, "sha256", e.sha256);
  // Written only when set, so ordinary entries stay without the member.
  if (e.user) append_member(v, "user", true);
  return v;
}

// Non-ASCII text stays as UTF-8; quotes, backslashes and control characters are escaped.
Result<std::string> dump(const Value& v, int indent) {
  // The JSON library throws on invalid UTF-8 under its default strict handling; the exception is
  // turned into a Result here. An indent of -1 gives one compact line.
  try {
    return v.dump(indent, ' ', /*ensure_ascii=*/false);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
}

}  // namespace

std::string encode_state(const State& s) {
  // The paths are keys of a map and therefore unique, as `append_member` requires. One file of
  // size 3 and mtime 7 becomes "a.txt": {"size": 3, "mtime": 7}.
  Value files = Value::object();
  for (const auto& [path, stamp] : s.files) append_member(files, path, stamp_value(stamp));
  Value v = Value::object();
  append_member(v, "channel", s.channel);
  append_member(v, "version", s.version);
  append_member(v, "serial", s.serial);
  append_member(v, "files", std::move(files));
  // Every text of a state comes from a validated manifest, so it is valid UTF-8; should one not
  // be, a replacement character is better than no state at all.
  return v.dump(2, ' ', /*ensure_ascii=*/false, Value::error_handler_t::replace);
}

// Strict about UTF-8 where `encode_state` substitutes: a replacement character would alter the
// manifest text, which must stay exactly as its signature covers it.
Result<std::string> encode_journal(const Journal& j) {
  Value writes = Value::array();
  for (const FileEntry& e : j.writes) writes.push_back(entry_value(e));
  Value deletes = Value::array();
  for (const std::string& path : j.deletes) deletes.push_back(path);
  Value v = Value::object();
  append_member(v, "manifest", j.manifest);
  append_member(v, "signature", j.signature);
  append_member(v, "writes", std::move(writes));
  append_member(v, "deletes", std::move(deletes));
  auto text = dump(v, -1);
  if (!text) return Error("журнал обновления", std::move(text).error());
  return text;
}

Result<State> decode_state(std::string_view text) {
  // A path that the files map repeats keeps its later stamp; a repeated member of the records
  // themselves still makes the state unreadable.
  return base::json::parse_as<State>(text, base::json::Repeated::keep);
}

Result<Journal> decode_journal(std::string_view text) {
  return base::json::parse_as<Journal>(text);
}

Result<Manifest> check_journal(const Journal& j, const std::optional<Manifest>& installed) {
  // Parsing comes first, because the writes can only be compared with a manifest whose own entries
  // have passed its rules.
  ASSIGN_OR_RETURN(Manifest parsed, Manifest::parse(j.manifest));
  RETURN_IF_ERROR(check_journal_files(j, parsed, installed));
  return parsed;
}

Result<void> check_journal_files(const Journal& j, const Manifest& parsed,
                                 const std::optional<Manifest>& installed) {
  // Keys are views into `parsed.files` and values point at its entries, so the manifest must
  // outlive this map and stay unmodified. The index makes each write one lookup instead of a scan
  // of the whole manifest.
  std::unordered_map<std::string_view, const FileEntry*> listed;
  listed.reserve(parsed.files.size());
  for (const FileEntry& f : parsed.files) listed.emplace(f.path, &f);
  for (const FileEntry& w : j.writes) {
    const auto it = listed.find(w.path);
    // The whole entry must agree, not just the path. A listed path with another sha256 would take
    // a different blob from staging, and a differing `user` flag would change who owns the file.
    if (it == listed.end() || it->second->size != w.size || it->second->sha256 != w.sha256 ||
        it->second->user != w.user) {
      return Error(fmt::format("журнал обновления: {} не из его манифеста", w.path));
    }
  }
  // Stays empty without an installed manifest, so then a single delete fails the check while a
  // journal without deletes passes.
  std::unordered_set<std::string_view> installed_paths;
  if (installed) {
    for (const FileEntry& f : installed->files) installed_paths.insert(f.path);
  }
  for (const std::string& path : j.deletes) {
    if (!installed_paths.contains(path)) {
      return Error(fmt::format("журнал обновления: {} нет в установленном манифесте", path));
    }
  }
  return base::ok();
}

// Every failure on the way, from a path that does not join inside the root to broken JSON, gives
// the same empty answer, so callers need just one fallback.
std::optional<State> read_state(const fs::path& root) {
  const auto path = fsutil::join_inside(root, kStatePath);
  if (!path) return std::nullopt;
  auto bytes = fsutil::read_file(*path);
  if (!bytes) return std::nullopt;
  auto state = decode_state(*bytes);
  if (!state) return std::nullopt;
  return std::move(state).value();
}

Result<std::optional<Manifest>> load_installed_manifest(const fs::path& root) {
  // Three outcomes: an absent file gives an empty optional, an unreadable or malformed one gives
  // an error, and a good one gives the manifest.
  ASSIGN_OR_RETURN(std::optional<std::string> text, read_installed_manifest(root));
  if (!text) return std::optional<Manifest>();
  ASSIGN_OR_RETURN(Manifest parsed, parse_installed_manifest(root, *text));
  return std::optional<Manifest>(std::move(parsed));
}

Result<std::optional<std::string>> read_installed_manifest(const fs::path& root) {
  const fs::path path = root / kInstalledManifestName;
  struct stat st {};
  // A failed stat alone counts as "not there". Once it succeeds, a failing read is an error, so an
  // installed build is not mistaken for an empty folder.
  if (::stat(path.c_str(), &st) != 0) return std::optional<std::string>();
  ASSIGN_OR_RETURN(std::string bytes, fsutil::read_file(path));
  return std::optional<std::string>(std::move(bytes));
}

Result<Manifest> parse_installed_manifest(const fs::path& root, std::string_view text) {
  auto parsed = Manifest::parse(text);
  if (!parsed) return std::move(parsed).error().context((root / kInstalledManifestName).string());
  return parsed;
}

std::optional<std::pair<std::string, Stamp>> stamp_of(const fs::path& root,
                                                      std::string_view relative) {
  // A path that does not join inside the root gets no stamp, the same answer as for a file without
  // one.
  const auto path = fsutil::join_inside(root, relative);
  if (!path) return std::nullopt;
  auto stamp = fsutil::file_stamp(*path);
  if (!stamp) return std::nullopt;
  return std::pair(std::string(relative), *stamp);
}

StampMap manifest_stamps(const fs::path& root, const Manifest& m) {
  // The folders on the way are looked at once each; the stamps cost a few metadata queries
  // each, which parallel threads wait for together.
  fsutil::InsideRoot build(root);
  // Joining is done on this thread because `build` is one object shared by all the paths; the
  // threads below only read its results. The player's files keep an empty slot and so are never
  // queried.
  std::vector<std::optional<fs::path>> paths(m.files.size());
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (!m.files[i].is_user_file()) paths[i] = build.join(m.files[i].path);
  }
  // Sized before the threads start and never resized while they run. Each call writes only slot
  // `i`, so no lock is needed.
  std::vector<std::optional<Stamp>> stamps(m.files.size());
  for_each_index(m.files.size(), fsutil::kParallelReaders, [&](std::size_t i) {
    if (paths[i]) stamps[i] = fsutil::file_stamp(*paths[i]);
  });
  StampMap out;
  // The map is filled after all threads have ended, since concurrent inserts would race. Files
  // without a stamp are left out rather than stored as zero.
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    if (stamps[i]) out.insert_or_assign(m.files[i].path, *stamps[i]);
  }
  return out;
}

}  // namespace release::update
