/*
 * Exercises the search for the Steam folder and for the game's libsteam_api.so, using small files
 * written into temporary folders. The cases climb in layers: cutting one line into pieces, reading
 * library paths out of steamapps/libraryfolders.vdf, reading the Steam path out of
 * .steam/registry.vdf, then the search across the Steam folder and the libraries it lists. The
 * library list is read line by line, while the registry file is read as nested blocks, so the two
 * accept different input.
 */
#include "steam-helper/library_search.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using steam_helper::find_steam_api;
using steam_helper::library_folder_paths;
using steam_helper::steam_path;
using steam_helper::vdf_line_tokens;
using Pieces = std::vector<std::string>;

TEST(VdfLineTokens, SplitAtQuotesTrimAndDropEmptyPieces) {
  // Both backslashes of each pair survive here. Splitting does not undo escapes; that shows up
  // only in the paths library_folder_paths answers.
  EXPECT_EQ(vdf_line_tokens("\t\t\"path\"\t\t\"C:\\\\Steam\""), (Pieces{"path", "C:\\\\Steam"}));
  // The empty quoted value leaves no placeholder, so "b" moves up to second place; text outside
  // quotes counts as a piece too.
  EXPECT_EQ(vdf_line_tokens("\"a\" \"\" \"b\" rest"), (Pieces{"a", "b", "rest"}));
  EXPECT_EQ(vdf_line_tokens("\" spaced out \""), (Pieces{"spaced out"}));
  // The outer bytes are UTF-8 for U+3000 and U+00A0: trimming covers Unicode spaces, not just
  // ASCII ones.
  EXPECT_EQ(vdf_line_tokens("\xE3\x80\x80\"x\"\xC2\xA0"), (Pieces{"x"}));
  EXPECT_EQ(vdf_line_tokens("no quotes"), (Pieces{"no quotes"}));
  EXPECT_EQ(vdf_line_tokens(" \t "), Pieces{});
}

// A line counts when its first piece is exactly "path" and a second piece follows. So "Path", a
// lone "path" and a line starting with "0" are passed over, a third piece is ignored, and the line
// after the closing brace still counts because nesting plays no part. Doubled backslashes become
// single: four before "server" come out as two.
TEST(LibraryFolderPaths, ReadsPathLinesInFileOrder) {
  std::string text = R"("libraryfolders"
{
	"0"
	{
		"path"		"D:\\Games\\Steam"
		"label"		""
	}
	"Path"	"/not/a/root"
	"path"
	"path"	"/mnt/second"	"ignored"
	"0" "path" "/not/first/piece"
}
	"path"	"\\\\server\\share\\x")";
  // Written on Windows: every line ends with a carriage return and a line feed.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
    // The insert pushes the line feed to at + 1, so the search resumes at at + 2; from at + 1 it
    // would find the same line feed forever.
    text.insert(at, "\r");
  }
  test::TempDir steam;
  test::write_file(steam / "steamapps" / "libraryfolders.vdf", text);
  EXPECT_EQ(library_folder_paths(steam.path()),
            (Pieces{"D:\\Games\\Steam", "/mnt/second", "\\\\server\\share\\x"}));
}

TEST(LibraryFolderPaths, ListNoneFromAMissingOrNonUtf8File) {
  test::TempDir steam;
  EXPECT_TRUE(library_folder_paths(steam.path()).empty());
  // The byte FF cannot occur in UTF-8, and it costs the whole file, not just its line.
  test::write_file(steam / "steamapps" / "libraryfolders.vdf", "\"path\" \"/games\xFF\"\n");
  EXPECT_TRUE(library_folder_paths(steam.path()).empty());
}

TEST(SteamPath, ComesFromTheUsersRegistryFile) {
  test::TempDir home;
  EXPECT_FALSE(steam_path(home.path()).has_value());

  test::write_file(home / ".steam" / "registry.vdf",
                   "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" {\n"
                   "  \"language\" \"russian\"\n"
                   "  \"SteamPath\" \"/home/player/.local/share/Steam\"\n"
                   "} } } } }\n");
  EXPECT_EQ(steam_path(home.path()), "/home/player/.local/share/Steam");

  // Keys match ignoring case, as Steam writes them either way.
  test::write_file(home / ".steam" / "registry.vdf",
                   "registry { hkcu { software { valve { steam { steampath /opt/steam } } } } }");
  EXPECT_EQ(steam_path(home.path()), "/opt/steam");

  // In turn: SteamPath holds a block instead of a text, the text ends with its blocks still open,
  // and Valve has no Steam block. Each gives no path rather than an error.
  for (const char* unusable :
       {"\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" { } } } } "
        "} }",
        "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { \"Steam\" { \"SteamPath\" \"/x\" ",
        "\"Registry\" { \"HKCU\" { \"Software\" { \"Valve\" { } } } }"}) {
    test::write_file(home / ".steam" / "registry.vdf", unusable);
    EXPECT_FALSE(steam_path(home.path()).has_value()) << unusable;
  }
}

// Starts with a Steam folder that lists two libraries, first_ then second_. None of the three
// holds the game's library until a test puts it there.
class FindSteamApi : public testing::Test {
 protected:
  void SetUp() override {
    // Each "path" pair needs a line of its own, since the list is read by lines.
    test::write_file(steam_ / "steamapps" / "libraryfolders.vdf",
                     "\"libraryfolders\" {\n\"0\" {\n\"path\" \"" + first_.path().string() +
                         "\"\n}\n\"1\" {\n\"path\" \"" + second_.path().string() + "\"\n}\n}\n");
  }
  static fs::path game_library(const fs::path& root) {
    return root / "steamapps" / "common" / "Half-Life" / "libsteam_api.so";
  }

  test::TempDir steam_, first_, second_;
};

// The first root gets a folder named libsteam_api.so, so a check for mere existence would stop
// there; the search has to go on to the regular file in second_.
TEST_F(FindSteamApi, TakesTheFirstRootThatHoldsTheGamesLibrary) {
  // Only a folder of that name in the first library; the file is in the second.
  fs::create_directories(game_library(first_.path()));
  test::write_file(game_library(second_.path()), "");
  auto found = find_steam_api(steam_.path().string());
  ASSERT_TRUE(found.ok()) << found.error().chain();
  EXPECT_EQ(*found, game_library(second_.path()));

  // The Steam folder itself comes before every library.
  test::write_file(game_library(steam_.path()), "");
  found = find_steam_api(steam_.path().string());
  ASSERT_TRUE(found.ok()) << found.error().chain();
  EXPECT_EQ(*found, game_library(steam_.path()));
}

// An unknown Steam folder and a known one without the game end in the same message, which tells
// the user to pass --dll.
TEST_F(FindSteamApi, FailsWithTheHintWhenNoRootQualifies) {
  const std::string hint =
      "не нашёл libsteam_api.so CS 1.6 (Steam/steamapps/common/Half-Life). Укажите путь: --dll "
      "<путь>";
  EXPECT_EQ(find_steam_api(steam_.path().string()).error().chain(), hint);
  EXPECT_EQ(find_steam_api(std::nullopt).error().chain(), hint);
}

}  // namespace
