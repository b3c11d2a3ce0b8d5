/*
 * Decides which files on disk belong to the player and should survive an update. Two separate
 * questions are answered: keep_user_file covers entries the manifest treats as the player's, and
 * cosmetic_user_modified covers skies and view models, by comparing the file on disk with the
 * installed manifest. Both answer false when the target is not an existing regular file, and both
 * pass on read errors instead of guessing. The remaining functions are the text and path matching
 * behind those answers.
 */
#include "client/release/src/player_files.h"

#include <array>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "client/base/text.h"
#include "client/release/src/fsutil.h"

namespace release::update {

using base::Result;
using manifest::FileEntry;
using manifest::Manifest;

namespace {

constexpr std::string_view kGameConfig = "cstrike/config.cfg";

// stat follows symbolic links, so a link to a regular file counts as one. Any stat failure, a
// missing file included, gives false.
bool is_existing_regular_file(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The line's tokens as byte ranges. A byte that starts no valid UTF-8 sequence stands for one
// replacement character, which is not white space.
std::vector<std::string_view> tokens_of(std::string_view line) {
  // `start` is npos between tokens and otherwise the offset where the current token began. The
  // views point into `line`, so they live no longer than the text passed in.
  std::vector<std::string_view> tokens;
  std::size_t start = std::string_view::npos;
  std::size_t pos = 0;
  while (pos < line.size()) {
    const std::size_t at = pos;
    const auto cp = base::next_code_point(line, pos);
    // Steps over the one undecodable byte so that the loop goes on; the byte becomes part of a
    // token.
    if (!cp) ++pos;
    const bool blank = cp && is_white_space(*cp);
    if (blank && start != std::string_view::npos) {
      tokens.push_back(line.substr(start, at - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) tokens.push_back(line.substr(start));
  return tokens;
}

std::string_view strip_quotes(std::string_view token) {
  while (!token.empty() && token.front() == '"') token.remove_prefix(1);
  while (!token.empty() && token.back() == '"') token.remove_suffix(1);
  return token;
}

}  // namespace

// Looks for a line such as `bind "w" "+forward"`: token 0 is the command, token 1 the key, which
// may be anything, and token 2 the action. Quotes and letter case don't matter, and further tokens
// are ignored. A line starting with `//bind` does not match, as its first token differs.
bool binds_forward(std::string_view config) {
  std::size_t start = 0;
  while (start <= config.size()) {
    const std::size_t end = config.find('\n', start);
    std::string_view line = config.substr(start, end == config.npos ? config.npos : end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    const auto tokens = tokens_of(line);
    if (tokens.size() >= 3 && equals_ignoring_case(strip_quotes(tokens[0]), "bind") &&
        equals_ignoring_case(strip_quotes(tokens[2]), "+forward")) {
      return true;
    }
    if (end == config.npos) break;
    start = end + 1;
  }
  return false;
}

// True means the file on disk stays. Existence is enough for a player file, except for the game
// config, which is kept only if it binds forward movement; an empty config therefore gives false.
Result<bool> keep_user_file(const FileEntry& entry, const fs::path& target) {
  if (!entry.is_user_file() || !is_existing_regular_file(target)) return false;
  if (!equals_ignoring_case(entry.path, kGameConfig)) return true;
  ASSIGN_OR_RETURN(std::string config, fsutil::read_file(target));
  return binds_forward(config);
}

// The folder must match exactly, so subfolders don't count. "cstrike/models/V_knife.mdl" is
// cosmetic, while "cstrike/models/player/v_knife.mdl" and "cstrike/models/p_knife.mdl" are not. In
// the sky folders any file name qualifies.
bool is_cosmetic_path(std::string_view relative) {
  const std::string lower = base::ascii_lower(relative);
  const std::size_t slash = lower.rfind('/');
  if (slash == std::string::npos || slash + 1 == lower.size()) return false;
  const std::string_view folder = std::string_view(lower).substr(0, slash);
  const std::string_view name = std::string_view(lower).substr(slash + 1);

  static constexpr std::array<std::string_view, 2> kSkyFolders = {"valve/gfx/env",
                                                                  "cstrike/gfx/env"};
  static constexpr std::array<std::string_view, 4> kModelFolders = {
      "cstrike/models", "cstrike_hd/models", "cstrike/models/shield", "cstrike_hd/models/shield"};
  for (auto sky : kSkyFolders) {
    if (folder == sky) return true;
  }
  for (auto models : kModelFolders) {
    if (folder == models) return name.starts_with("v_") && name.ends_with(".mdl");
  }
  return false;
}

Result<bool> cosmetic_user_modified(const std::optional<Manifest>& installed,
                                    std::string_view relative, const fs::path& target) {
  if (!is_cosmetic_path(relative) || !is_existing_regular_file(target)) return false;
  // With no installed list there is nothing to compare with, so an existing cosmetic file is taken
  // to be the player's.
  if (!installed || installed->files.empty()) return true;
  const FileEntry* listed = nullptr;
  for (const FileEntry& f : installed->files) {
    if (equals_ignoring_case(f.path, relative)) {
      listed = &f;
      break;
    }
  }
  // A cosmetic file the build never put there is the player's.
  if (listed == nullptr) return true;
  struct stat st {};
  // The file was there a moment ago, so a failure now is returned as an error and not read as
  // "unmodified".
  if (::stat(target.c_str(), &st) != 0)
    return base::Error(target.string(), base::last_system_error());
  // A different size already proves a change and spares hashing the file; equal sizes prove
  // nothing, so the digest decides.
  if (static_cast<std::uint64_t>(st.st_size) != listed->size) return true;
  ASSIGN_OR_RETURN(std::string digest, fsutil::sha256_file(target));
  return digest != listed->sha256;
}

}  // namespace release::update
