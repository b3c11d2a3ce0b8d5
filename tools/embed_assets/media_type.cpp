/*
 * Picks a media type in three passes where the first match wins: page extensions, then leading
 * bytes, then a few more extensions, with a generic binary type as the last resort.
 */
#include "tools/embed_assets/media_type.h"

#include <array>
#include <utility>

namespace embed {

namespace {

bool has_extension(std::string_view path, std::string_view extension) {
  // The strict comparison means a path that is just ".js" has no extension; case matters, so
  // "A.CSS" does not match either.
  return path.size() > extension.size() && path.ends_with(extension);
}

}  // namespace

std::string_view media_type(std::string_view path, std::string_view content) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kByExtension{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
  }};
  for (const auto& [extension, type] : kByExtension) {
    if (has_extension(path, extension)) return type;
  }

  // Signatures that contain zero bytes need an explicit length, since a plain literal would end at
  // its first zero and an empty signature would match all content.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kBySignature{{
      {"wOF2", "font/woff2"},
      {"wOFF", "font/woff"},
      {std::string_view("\0\1\0\0", 4), "font/ttf"},
      {"OTTO", "font/otf"},
      {"\x89PNG\r\n\x1a\n", "image/png"},
      {"\xFF\xD8\xFF", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a", "image/gif"},
      {std::string_view("\0\0\1\0", 4), "image/vnd.microsoft.icon"},
  }};
  for (const auto& [signature, type] : kBySignature) {
    if (content.starts_with(signature)) return type;
  }
  // Bytes 4 to 7 hold the RIFF chunk size, which varies, so they are skipped; the length check
  // comes first because substr throws when its start is past the end.
  if (content.size() >= 12 && content.starts_with("RIFF") && content.substr(8, 4) == "WEBP") {
    return "image/webp";
  }
  // Reached only when no signature matched, so a ".txt" file that starts with "GIF89a" is already
  // image/gif.
  if (has_extension(path, ".svg")) return "image/svg+xml";
  if (has_extension(path, ".json")) return "application/json";
  if (has_extension(path, ".txt")) return "text/plain";
  return "application/octet-stream";
}

}  // namespace embed
