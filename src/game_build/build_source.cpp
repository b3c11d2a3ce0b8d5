/*
 * Works out where the build is fetched from and which key its manifests are checked with, both
 * from texts the launcher carries.
 */
#include "src/game_build/build_source.h"

#include <optional>

#include <fmt/format.h>

#include "client/base/text.h"
#include "client/release/src/fsutil.h"
#include "src/game_build/error_text.h"

namespace client_build {

using base::Error;
using base::Result;
using release::minisign::PublicKey;

std::string build_source_url(std::string_view api_base) {
  std::string_view root = api_base;
  if (const std::size_t scheme_end = api_base.find("://"); scheme_end != api_base.npos) {
    root = api_base.substr(0, api_base.find('/', scheme_end + 3));
  }
  return fmt::format("{}/build", root);
}

Result<PublicKey> public_key(std::string_view key_text) {
  std::optional<std::string> key_line;
  std::size_t start = 0;
  while (start <= key_text.size() && !key_line) {
    std::size_t end = key_text.find('\n', start);
    if (end == key_text.npos) end = key_text.size();
    const std::string_view line = base::trim_ascii_space(key_text.substr(start, end - start));
    if (!line.empty() && !line.starts_with("untrusted comment")) key_line = std::string(line);
    start = end + 1;
  }
  if (!key_line) return Error("нет открытого ключа сборки");

  // 56 base64 characters hold 42 bytes (56 / 4 * 3). A line of that length that does not decode is
  // no error yet: it falls through and is tried as a path.
  if (key_line->size() == 56) {
    if (auto key = PublicKey::from_base64(*key_line); key.ok()) return *key;
  }
  // Anything else names a key file, which a build with a key of its own may point at.
  Result<std::string> file = release::fsutil::read_file(*key_line);
  if (!file.ok()) {
    const Error& read = file.error();
    // The new text names the path itself, so the underlying cause is used where there is one.
    const Error& system = read.cause() != nullptr ? *read.cause() : read;
    return page_error(Error(fmt::format("открытый ключ {}", *key_line), system));
  }
  Result<PublicKey> key = PublicKey::parse(*file);
  if (!key.ok()) {
    return page_error(Error(fmt::format("открытый ключ {}: {}", *key_line, key.error().chain())));
  }
  return *key;
}

}  // namespace client_build
