/*
 * Checks embed::media_type row by row: script and style names decide the type even against
 * font-like or empty content, while a font signature wins over a .png name, and unknown content
 * falls back to application/octet-stream.
 */
#include "tools/embed_assets/media_type.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaType, DocumentsByNameFontsAndImagesByContent) {
  struct Case {
    const char* path;
    std::string content;
    const char* type;
  };
  // The a.ttf, a.webp and favicon.ico samples pass an explicit length because a plain literal
  // converts only up to its first NUL, which would leave the a.ttf sample empty.
  const std::vector<Case> cases = {
      {"/index.html", "<!doctype html>", "text/html"},
      {"/assets/index-x.js", "wOF2 looks like a font", "text/javascript"},
      {"/assets/index-x.css", "", "text/css"},
      {"/assets/a.woff2", "wOF2\0\1", "font/woff2"},
      {"/assets/a.woff", "wOFF\0\1", "font/woff"},
      {"/assets/a.ttf", std::string("\0\1\0\0x", 5), "font/ttf"},
      {"/assets/a.otf", "OTTOx", "font/otf"},
      {"/assets/a.webp", std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"/assets/a.png", "\x89PNG\r\n\x1a\nIHDR", "image/png"},
      {"/assets/a.jpg", "\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"/assets/a.gif", "GIF89a", "image/gif"},
      {"/favicon.ico", std::string("\0\0\1\0\1\0", 6), "image/vnd.microsoft.icon"},
      {"/assets/mislabelled.png", "wOFF", "font/woff"},
      {"/assets/logo.svg", "<svg xmlns=", "image/svg+xml"},
      {"/assets/riff.webp", "RIFF\x10\0\0\0AVI ", "application/octet-stream"},
      {"/assets/data.bin", "\x01\x02", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(embed::media_type(c.path, c.content), c.type) << c.path;
  }
}

}  // namespace
