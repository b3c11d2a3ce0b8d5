/*
 * Writes a build server's tree for tests: contents become blobs named by their SHA-256, and a
 * manifest lists them by path, size and hash. The manifest_text overloads all end in the one that
 * takes ListedFile, and both publish overloads end in publish_text, which signs. Small builds pass
 * their contents in memory; large ones go through add_blob_file first, and the entries it answers
 * are then published.
 */
#include "tests/support/build_tree.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

#include "client/base/crypto.h"
#include "client/base/json.h"
#include "tests/support/temp_dir.h"

namespace test {

namespace fs = std::filesystem;
using base::json::Value;

ListedFile listed(const BuildFile& file) {
  return ListedFile{file.path, file.content.size(), base::sha256_hex(file.content), file.user};
}

std::string manifest_text(const ManifestFields& fields, const std::vector<ListedFile>& files) {
  Value list = Value::array();
  for (const ListedFile& f : files) {
    Value e = {{"path", f.path}, {"size", f.size}, {"sha256", f.sha256}};
    // Written only when true, like "mandatory" below, so the manifest also exercises a reader's
    // default for an absent member.
    if (f.user) e["user"] = true;
    list.push_back(std::move(e));
  }
  // The fixed values, including the publishing time, make equal input give equal text. With no
  // version set, serial 7 gives "1.0.7".
  Value m = {
      {"format", 1},
      {"product", "brenvo-cs16"},
      {"version", fields.version.empty() ? "1.0." + std::to_string(fields.serial) : fields.version},
      {"channel", fields.channel},
      {"serial", fields.serial},
      {"published_at", "2024-05-01T10:00:00Z"},
      {"min_launcher", fields.min_launcher}};
  if (fields.mandatory) m["mandatory"] = true;
  m["files"] = std::move(list);
  return m.dump(2);
}

std::string manifest_text(const ManifestFields& fields, const std::vector<BuildFile>& files) {
  std::vector<ListedFile> entries;
  entries.reserve(files.size());
  for (const BuildFile& f : files) entries.push_back(listed(f));
  return manifest_text(fields, entries);
}

std::string manifest_text(std::uint64_t serial, const std::vector<BuildFile>& files,
                          std::string_view channel) {
  ManifestFields fields;
  fields.serial = serial;
  fields.channel = std::string(channel);
  return manifest_text(fields, files);
}

BuildTree::BuildTree(fs::path root, const SigningKey& key) : root_(std::move(root)), key_(key) {
  fs::create_directories(root_);
}

// A hash starting "ab12" is stored as files/ab/ab12…; the hash must have at least two characters
// to fill the folder name.
std::string BuildTree::blob_path(std::string_view sha256) {
  return "files/" + std::string(sha256.substr(0, 2)) + "/" + std::string(sha256);
}

// Equal contents share one path, so adding the same bytes again just rewrites the same blob.
std::string BuildTree::add_blob(std::string_view content) {
  const std::string sha256 = base::sha256_hex(content);
  write_file(root_ / blob_path(sha256), content);
  return sha256;
}

ListedFile BuildTree::add_blob_file(const fs::path& file, std::string path_in_build, bool user) {
  base::Sha256 hash;
  std::uint64_t size = 0;
  {
    // The inner block closes the stream before the rename below, as Windows can refuse to move a
    // file that is open.
    std::ifstream in(file, std::ios::binary);
    if (!in) ADD_FAILURE() << "cannot read " << file;
    std::vector<char> buffer(1 << 20);
    while (in) {
      in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
      // The last read usually comes up short and ends the loop, so gcount() gives the bytes to
      // hash. A file of 2.5 MiB goes by as 1, 1 and 0.5 MiB; one of exactly 2 MiB adds a harmless
      // read of 0.
      const auto n = static_cast<std::size_t>(in.gcount());
      hash.update(buffer.data(), n);
      size += n;
    }
  }
  ListedFile listed{std::move(path_in_build), size, hash.finish_hex(), user};
  const fs::path blob = root_ / blob_path(listed.sha256);
  fs::create_directories(blob.parent_path());
  // The source file is gone after this. A rename cannot cross file systems, so the file must lie
  // on the same one as the tree; otherwise this throws.
  fs::rename(file, blob);
  return listed;
}

std::string BuildTree::publish(const ManifestFields& fields, const std::vector<BuildFile>& files) {
  // Blobs go in before the manifest, so a reader never sees a manifest whose files are still to
  // come.
  for (const BuildFile& f : files) add_blob(f.content);
  const std::string text = manifest_text(fields, files);
  publish_text(fields.channel, text);
  return text;
}

std::string BuildTree::publish(const ManifestFields& fields, const std::vector<ListedFile>& files) {
  const std::string text = manifest_text(fields, files);
  publish_text(fields.channel, text);
  return text;
}

void BuildTree::publish_text(std::string_view channel, std::string_view text) {
  const fs::path manifest = root_ / "channels" / (std::string(channel) + ".json");
  write_file(manifest, text);
  // The signature covers exactly the text given, even one that is not a valid manifest, which lets
  // tests publish broken ones with a good signature.
  write_file(manifest.string() + ".minisig", key_.sign(text));
}

void BuildTree::withdraw(std::string_view channel) {
  const fs::path manifest = root_ / "channels" / (std::string(channel) + ".json");
  // Blobs stay in the tree. Removing a file that does not exist is no error, so withdrawing twice
  // is fine.
  fs::remove(manifest);
  fs::remove(manifest.string() + ".minisig");
}

}  // namespace test
