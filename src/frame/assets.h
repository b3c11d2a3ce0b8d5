#pragma once

// The page's files as the launcher carries them: each file's bytes as one Brotli stream in a
// table built into the program (tools/embed_assets writes it from web/dist), looked up by path
// and decompressed anew for every request.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "client/base/result.h"

namespace assets {

struct File {
  std::string_view path;        // from the page's root: "/index.html", "/assets/…"
  std::string_view media_type;  // "text/html", "text/javascript", "font/woff2", …
  std::span<const std::uint8_t> brotli;
  std::size_t size;  // bytes once decompressed
};

class Table {
 public:
  explicit Table(std::span<const File> files);
  // Exact match of the path.
  const File* find(std::string_view path) const;

 private:
  std::unordered_map<std::string_view, const File*> by_path_;
};

// The file's bytes; fails on a damaged stream or one that gives another size than the table's.
base::Result<std::string> decompress(const File& file);

struct Response {
  const File* file = nullptr;
  std::string body;

  std::string_view media_type() const { return file->media_type; }
  bool is_html() const { return file->media_type == "text/html"; }
};

// What a request of the page for `path` (the URL's path) answers: the file the path names,
// else the path with ".html", else the path with "/index.html", else "/index.html" itself, so
// the page never sees a missing file. Fails only when the table has no "/index.html" or the
// stream of the file found is damaged.
base::Result<Response> serve(const Table& table, std::string_view path);

// Built into the launcher by its build (library brenvo_web_assets): the files of web/dist and
// the page's content security policy (app-config/content-security-policy.txt).
std::span<const File> embedded_files();
std::string_view content_security_policy();

}  // namespace assets
