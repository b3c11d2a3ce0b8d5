// The page's files as the launcher serves them: the table built from web/dist, and the rules
// for paths that name no file.

#include "src/frame/assets.h"

#include <map>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "client/release/src/fsutil.h"

namespace {

namespace fs = std::filesystem;

// The key is the extension with its dot, so "app.js" looks up ".js". A file whose extension is not
// in the map gets a text that is no media type, so the comparison in the test below fails and
// prints that file's path. A new kind of built file therefore needs a line here.
std::string expected_type(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html"},   {".js", "text/javascript"}, {".css", "text/css"},
      {".woff2", "font/woff2"}, {".woff", "font/woff"},     {".webp", "image/webp"},
      {".png", "image/png"},    {".svg", "image/svg+xml"}};
  const auto it = kTypes.find(file.extension().string());
  return it == kTypes.end() ? "(unexpected file)" : it->second;
}

TEST(EmbeddedAssets, EveryBuiltFileIsServedAsItIsWithItsMediaType) {
  const assets::Table table(assets::embedded_files());
  const fs::path dist = BRENVO_WEB_DIST;
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    ++files;
    // The path inside dist with forward slashes and a leading slash, the form the table uses:
    // dist/assets/a.js becomes "/assets/a.js".
    const std::string path = "/" + fs::relative(entry.path(), dist).generic_string();
    auto response = assets::serve(table, path);
    ASSERT_TRUE(response.ok()) << path << ": " << response.error().chain();
    // An unknown path is answered with the document, so an ok response alone would not show that
    // this file is in the table; the path of the file served does.
    EXPECT_EQ(response->file->path, path);
    EXPECT_EQ(response->media_type(), expected_type(entry.path())) << path;
    EXPECT_TRUE(response->body == release::fsutil::read_file(entry.path()).value()) << path;
  }
  // The loop proves that each built file is in the table; equal counts prove that the table holds
  // nothing more. The lower bound after it keeps an empty or half-built dist from passing.
  EXPECT_EQ(assets::embedded_files().size(), files);
  EXPECT_GT(files, 10u);
}

TEST(EmbeddedAssets, PathsThatNameNoFileAnswerTheDocument) {
  const assets::Table table(assets::embedded_files());
  const std::string document =
      release::fsutil::read_file(fs::path(BRENVO_WEB_DIST) / "index.html").value();
  // Besides the document's own names, these are a page route, a folder, a missing file, a path
  // below a file, and parent steps both percent-encoded and plain. None may end in an error.
  for (const char* path : {"", "/", "/index.html", "/friends", "/assets/", "/assets/none.js", "//",
                           "/index.html/x", "/%2e%2e/etc/passwd", "/../index.html"}) {
    auto response = assets::serve(table, path);
    ASSERT_TRUE(response.ok()) << path;
    EXPECT_EQ(response->file->path, "/index.html") << path;
    EXPECT_TRUE(response->is_html());
    EXPECT_TRUE(response->body == document) << path;
  }
}

TEST(EmbeddedAssets, ThePolicyIsTheConfiguredText) {
  const std::string file = release::fsutil::read_file(fs::path(BRENVO_SOURCE_DIR) /
                                                      "app-config/content-security-policy.txt")
                               .value();
  // The policy is the file without its trailing line breaks. For "a;b\r\n" the last other
  // character is at index 2, so 3 characters are kept. For a file of nothing but line breaks, npos
  // + 1 wraps to 0 and the expected text is empty.
  EXPECT_EQ(assets::content_security_policy(), file.substr(0, file.find_last_not_of("\r\n") + 1));
  EXPECT_TRUE(
      assets::content_security_policy().starts_with("default-src 'self'; script-src 'self'"));
}

// A table made here, to show the order of the fallbacks.
class SmallTable : public testing::Test {
 protected:
  // Compresses the body as a Brotli stream and keeps it with the plain size. A failed ASSERT
  // leaves only this helper, so the entry is then not added.
  void add(std::string path, std::string body, std::string type = "text/html") {
    std::string stream(BrotliEncoderMaxCompressedSize(body.size()), '\0');
    // In and out: the room in the buffer before the call, the length of the stream after it.
    std::size_t size = stream.size();
    ASSERT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                      reinterpret_cast<const std::uint8_t*>(body.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(stream.data())));
    stream.resize(size);
    entries_.push_back({std::move(path), std::move(type), std::move(stream), body.size()});
  }
  // Builds the table anew from entries_ at each call, so a test can damage an entry and ask again.
  // The streams are passed as pointer and length into entries_, which must not change while a
  // table is in use.
  assets::Table table() {
    files_.clear();
    for (const auto& e : entries_) {
      files_.push_back({e.path,
                        e.type,
                        {reinterpret_cast<const std::uint8_t*>(e.stream.data()), e.stream.size()},
                        e.size});
    }
    return assets::Table(files_);
  }
  // Folds body and error into one string, so one comparison covers success and failure alike.
  std::string served(std::string_view path) {
    auto t = table();
    auto response = assets::serve(t, path);
    return response ? response->body : "error: " + response.error().chain();
  }

  struct Entry {
    std::string path;
    std::string type;
    std::string stream;
    // The plain size the table will claim. It is kept apart from the stream so that a test can
    // make the two disagree.
    std::size_t size;
  };
  std::vector<Entry> entries_;
  std::vector<assets::File> files_;
};

TEST_F(SmallTable, ThePathThenWithHtmlThenItsIndexThenTheDocument) {
  add("/index.html", "document");
  add("/about.html", "about page");
  add("/about", "about file");
  add("/guide/index.html", "guide");
  add("/notes.html", "notes");
  // "/about" exists both as it is and with ".html"; the exact name wins. "/notes" is found only
  // with ".html" added, "/guide" only through its index.
  EXPECT_EQ(served("/about"), "about file");
  EXPECT_EQ(served("/notes"), "notes");
  EXPECT_EQ(served("/guide"), "guide");
  EXPECT_EQ(served("/guide/"), "document");  // "/guide/" + "/index.html" names no file
  EXPECT_EQ(served("/missing"), "document");
  // A path without its leading slash finds the same file as one with it.
  EXPECT_EQ(served("notes"), "notes");
}

TEST_F(SmallTable, FailsWithoutTheDocumentOrOnADamagedStream) {
  add("/a.js", "x", "text/javascript");
  // With no document in the table the last fallback has nothing to give, so an unknown path
  // becomes an error.
  EXPECT_EQ(served("/b.js"), "error: в таблице страницы нет /index.html");

  add("/index.html", std::string(10000, 'a'));
  // Two bytes cut from the end leave a valid beginning that never finishes, which is reported
  // apart from bytes that are no Brotli stream.
  entries_.back().stream.resize(entries_.back().stream.size() - 2);
  EXPECT_EQ(served("/"), "error: файл страницы /index.html повреждён: поток оборван");

  entries_.back().stream = "not brotli at all";
  EXPECT_TRUE(served("/").starts_with("error: файл страницы /index.html повреждён: "));

  // A stream that gives another size than the table says.
  entries_.pop_back();
  add("/index.html", "12345");
  // The stream still gives 5 bytes: against a claimed 4 that is too many, against the 6 set below
  // too few.
  entries_.back().size = 4;
  EXPECT_EQ(served("/"),
            "error: файл страницы /index.html повреждён: больше байтов, чем в таблице");
  entries_.back().size = 6;
  EXPECT_EQ(served("/"),
            "error: файл страницы /index.html повреждён: меньше байтов, чем в таблице");
}

}  // namespace
