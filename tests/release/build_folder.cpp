/*
 * Puts game folders on disk for the updater tests and reads them back for comparison. Lists of
 * BuildFile become manifest entries, installed files or staged blobs, written straight to their
 * places, and the same lists yield the content a test expects to find. Two directory walks look at
 * the real folder: one returns content by path, the other finds files that share an inode. A
 * manifest, key or journal that cannot be used marks the running test as failed without stopping
 * its caller.
 */
#include "tests/release/build_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "client/base/crypto.h"
#include "client/release/src/fsutil.h"
#include "tests/support/temp_dir.h"

namespace test {

namespace fs = std::filesystem;
using release::manifest::FileEntry;
using release::manifest::Manifest;

FileEntry entry_of(const BuildFile& file) {
  return FileEntry{file.path, file.content.size(), base::sha256_hex(file.content), file.user};
}

std::vector<FileEntry> entries_of(const std::vector<BuildFile>& files) {
  std::vector<FileEntry> out;
  for (const BuildFile& f : files) out.push_back(entry_of(f));
  return out;
}

// On a bad manifest the caller gets a default Manifest and runs on, with the failure already
// recorded.
Manifest parse_manifest(std::string_view text) {
  auto m = Manifest::parse(text);
  if (!m) {
    ADD_FAILURE() << m.error().chain();
    return {};
  }
  return std::move(m).value();
}

void install_build(const fs::path& root, std::uint64_t serial,
                   const std::vector<BuildFile>& files) {
  for (const BuildFile& f : files) write_file(release::fsutil::join_rel(root, f.path), f.content);
  const std::string text = manifest_text(serial, files);
  write_file(root / "manifest.json", text);
  write_file(root / "manifest.json.minisig", "signature " + std::to_string(serial));
  // The stamps are made from the folder, so this must follow the writes above. Parsing the very
  // text that was written keeps the state's channel, version and serial equal to those in
  // manifest.json.
  const Manifest m = parse_manifest(text);
  const release::update::State state{m.channel, m.version, m.serial,
                                     release::update::manifest_stamps(root, m)};
  write_file(release::fsutil::join_rel(root, release::update::kStatePath),
             release::update::encode_state(state));
}

release::minisign::PublicKey public_key_of(const SigningKey& key) {
  auto parsed = release::minisign::PublicKey::from_base64(key.public_key_line());
  EXPECT_TRUE(parsed.ok()) << parsed.error().chain();
  return parsed.ok() ? *parsed : release::minisign::PublicKey{};
}

void stage_blobs(const fs::path& root, const std::vector<BuildFile>& files) {
  const fs::path staging = release::fsutil::join_rel(root, release::update::kStagingPath);
  // Files with equal content have one hash and so one blob; the second write repeats the first.
  for (const BuildFile& f : files) write_file(staging / base::sha256_hex(f.content), f.content);
}

void write_journal(const fs::path& root, const release::update::Journal& journal) {
  auto text = release::update::encode_journal(journal);
  // ASSERT returns from this function alone: nothing is written, and the calling test goes on.
  ASSERT_TRUE(text.ok()) << text.error().chain();
  write_file(release::fsutil::join_rel(root, release::update::kJournalPath), *text);
}

std::map<std::string, std::string> installed_files(
    const BuildTree& tree, const std::vector<BuildFile>& files,
    const std::map<std::string, std::string>& players, std::string_view channel) {
  std::map<std::string, std::string> out;
  for (const BuildFile& f : files) out[f.path] = f.content;
  // Later assignments win: a player's file replaces the build's file of the same path.
  for (const auto& [path, content] : players) out[path] = content;
  const fs::path manifest = tree.root() / "channels" / (std::string(channel) + ".json");
  out["manifest.json"] = read_file(manifest);
  out["manifest.json.minisig"] = read_file(manifest.string() + ".minisig");
  return out;
}

std::vector<std::string> shared_files(const fs::path& root) {
  // Inode numbers repeat across devices, so a file is identified by both.
  std::map<std::pair<dev_t, ino_t>, std::vector<std::string>> names;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == root / "brenvo/update") {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    // lstat does not follow symbolic links, so a link to a file is not taken for a second name of
    // it.
    if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      names[{st.st_dev, st.st_ino}].push_back(it->path().lexically_relative(root).generic_string());
    }
  }
  std::vector<std::string> out;
  for (const auto& [file, paths] : names) {
    if (paths.size() > 1) out.insert(out.end(), paths.begin(), paths.end());
  }
  return out;
}

std::map<std::string, std::string> files_under(const fs::path& root,
                                               const std::vector<std::string>& skip) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = it->path().lexically_relative(root).generic_string();
    // Only a folder with exactly this relative path is skipped: "maps" drops the folder maps, but
    // neither a file of that name nor cstrike/maps.
    if (it->is_directory() && std::find(skip.begin(), skip.end(), relative) != skip.end()) {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) out[relative] = read_file(it->path());
  }
  return out;
}

}  // namespace test
