// The arrows between the libraries, as README's "For developers" draws them: a file includes
// only its own library and the libraries beneath it, so no library reaches up and none forms a
// cycle with another. A library added under src/ gets its row here.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Each library's folder, with the folders of the libraries it may include (besides its own).
const std::map<std::string, std::set<std::string>> kArrows = {
    {"client/base", {}},
    {"client/curl", {"client/base"}},
    {"client/release", {"client/base", "client/curl"}},
    {"client/vdf", {"client/base"}},
    {"steam-helper", {"client/base", "client/release", "client/vdf"}},
    {"src/runtime", {"client/base"}},
    {"src/net", {"src/runtime", "client/base", "client/curl"}},
    {"src/platform", {"client/base", "client/release"}},
    {"src/shell", {"src/runtime", "src/net", "src/platform", "client/base", "client/release"}},
    {"src/game_build",
     {"src/shell", "src/runtime", "src/net", "src/platform", "client/base", "client/release"}},
    {"src/self_update",
     {"src/shell", "src/runtime", "src/net", "src/platform", "client/base", "client/release"}},
    {"src/app",
     {"src/game_build", "src/self_update", "src/shell", "src/runtime", "src/net", "src/platform",
      "client/base", "client/release"}},
};

// The library a path of the tree belongs to: the longest folder of kArrows it lies in.
std::optional<std::string> library_of(const std::string& path) {
  std::optional<std::string> found;
  for (const auto& [folder, uses] : kArrows) {
    if (path.starts_with(folder + "/") && (!found || folder.size() > found->size())) {
      found = folder;
    }
  }
  return found;
}

TEST(IncludeArrows, EveryLibraryIncludesOnlyItselfAndWhatLiesBeneathIt) {
  const fs::path root = BRENVO_SOURCE_DIR;
  const std::regex include(R"(^\s*#\s*include\s+"([^"]+)\")");
  for (const auto& [folder, uses] : kArrows) {
    ASSERT_TRUE(fs::is_directory(root / folder)) << root / folder;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
      const std::string path = entry.path().lexically_relative(root).string();
      if (library_of(path) != folder) continue;  // a library in a folder beneath
      std::ifstream in(entry.path());
      std::string line;
      std::smatch match;
      while (std::getline(in, line)) {
        if (!std::regex_search(line, match, include)) continue;
        const auto target = library_of(match[1].str());
        if (!target || *target == folder) continue;
        EXPECT_TRUE(uses.contains(*target))
            << path << " includes " << match[1] << ": " << folder << " may not use " << *target;
      }
    }
  }
}

}  // namespace
