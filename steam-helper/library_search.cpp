/*
 * Locates the game's copy of Steam's API library on disk. The Steam folder comes from the client's
 * registry file; that folder and the library roots listed inside it are then searched in order.
 * Unreadable or malformed files count as holding nothing, so the one error a caller sees is that
 * the library was not found.
 */
#include "steam-helper/library_search.h"

#include <fmt/format.h>

#include "client/base/text.h"
#include "client/release/src/fsutil.h"
#include "client/vdf/vdf.h"
#include "steam-helper/session.h"

namespace steam_helper {
namespace {

// `text` without white space at either end.
std::string_view trim(std::string_view text) {
  // These starting values make first exceed last until a visible character is met, so blank text
  // yields an empty view. For " ab " they end as 1 and 3.
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = base::next_code_point(text, pos);
    if (!c) pos = start + 1;  // a stray byte is not white space
    if (c && vdf::is_white_space(*c)) continue;
    first = std::min(first, start);
    last = pos;
  }
  return first < last ? text.substr(first, last - first) : std::string_view();
}

// Undoes the escaping of backslashes in paths. Pairs are taken from the left, so four become two,
// three become two, and a single one stays.
std::string collapse_double_backslashes(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return out;
}

}  // namespace

// For a line holding "path" and "/games", each in quotes, the split also gives the blank stretches
// around them; dropping those leaves path and /games. Text outside quotes counts as a piece as
// well, and a backslash does not protect a quote.
std::vector<std::string> vdf_line_tokens(std::string_view line) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t quote = line.find('"');
    const std::string_view piece = trim(line.substr(0, quote));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (quote == std::string_view::npos) return pieces;
    line.remove_prefix(quote + 1);
  }
}

std::vector<std::string> library_folder_paths(const fs::path& steam_folder) {
  auto text = release::fsutil::read_file(steam_folder / "steamapps" / "libraryfolders.vdf");
  if (!text.ok() || !base::is_valid_utf8(*text)) return {};
  std::vector<std::string> roots;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The last line may lack its newline; then everything left is removed and the loop ends.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::vector<std::string> pieces = vdf_line_tokens(line);
    // The piece count is tested first, because a line with "path" alone has no second piece to
    // read.
    if (pieces.size() >= 2 && pieces[0] == "path") {
      roots.push_back(collapse_double_backslashes(pieces[1]));
    }
  }
  return roots;
}

std::optional<std::string> steam_path(const fs::path& home) {
  auto text = release::fsutil::read_file(home / ".steam" / "registry.vdf");
  if (!text.ok()) return std::nullopt;
  auto registry = vdf::parse(*text);
  if (!registry.ok()) return std::nullopt;
  const vdf::Value* steam = vdf::get(
      vdf::get(vdf::get(vdf::get(vdf::get(*registry, "Registry"), "HKCU"), "Software"), "Valve"),
      "Steam");
  const vdf::Value* path = vdf::get(steam, "SteamPath");
  // A missing entry and one that is not a string, such as a nested block, both count as not
  // recorded.
  if (path == nullptr || !path->is_str()) return std::nullopt;
  return *path->as_str();
}

base::Result<fs::path> find_steam_api(const std::optional<std::string>& steam_folder) {
  if (steam_folder) {
    // The Steam folder goes first so that its own copy wins. If the file lists the same folder
    // again, it is merely looked at twice.
    std::vector<std::string> roots = {*steam_folder};
    for (std::string& root : library_folder_paths(*steam_folder)) roots.push_back(std::move(root));
    for (const std::string& root : roots) {
      const fs::path candidate =
          fs::path(root) / "steamapps" / "common" / "Half-Life" / std::string(kLibraryName);
      std::error_code ec;
      // The error-code overload does not throw, so a root that cannot be examined, such as an
      // unmounted disk, is passed over and the search goes on.
      if (fs::is_regular_file(candidate, ec)) return candidate;
    }
  }
  return base::Error(fmt::format(
      "не нашёл {} CS 1.6 (Steam/steamapps/common/Half-Life). Укажите путь: --dll <путь>",
      kLibraryName));
}

}  // namespace steam_helper
