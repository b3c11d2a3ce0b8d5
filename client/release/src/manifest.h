#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/json.h"
#include "client/base/result.h"

namespace release::manifest {

struct FileEntry {
  std::string path;  // relative to the build folder, components separated by "/"
  std::uint64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits; also the blob's name
  bool user = false;   // belongs to the player once it exists

  // A player file: flagged `user`, or the game's "cstrike/settings.scr" in any letter case.
  // Updates never overwrite an existing one (see player_files.h).
  bool is_user_file() const;
};

// A validated channel manifest. Obtained only through parse().
struct Manifest {
  std::uint32_t format = 0;
  std::string product;
  std::string version;
  std::string channel;
  std::uint64_t serial = 0;
  std::string published_at;
  std::string min_launcher;
  bool mandatory = false;
  std::vector<FileEntry> files;

  static base::Result<Manifest> parse(std::string_view text);
};

using Version = std::vector<std::uint64_t>;

// "1.0.16" → {1, 0, 16}.
base::Result<Version> parse_version(std::string_view text);

// Compares after padding the shorter version with zeros: 1.0 == 1.0.0, 1.0.1 < 1.1 < 1.10.
std::strong_ordering compare_versions(const Version& a, const Version& b);

// The timestamp rule of published_at: UTC only, "Z" or "+00:00".
base::Result<void> check_timestamp(std::string_view text);

// The rules every manifest path passes: 1 to 240 bytes, no empty, "." or ".." components, nothing a
// Windows file name may not hold, no device names.
bool is_valid_path(std::string_view path);

// Reads a file entry as the manifest and the journal hold it (unknown members refused).
void decode_fields(base::json::ObjectReader& reader, FileEntry& entry);

}  // namespace release::manifest
