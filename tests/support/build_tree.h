#pragma once

// A build file server's tree in a folder, as the launcher reads it through a folder source or
// over HTTP: blobs under "files/{sha256[0:2]}/{sha256}" and channel manifests under
// "channels/{channel}.json", each signed with a test key beside it (".minisig").

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/signing.h"

namespace test {

// A file of a test build, with its content.
struct BuildFile {
  std::string path;
  std::string content;
  bool user = false;
};

// A file as a manifest lists it, its blob stored on its own (large builds are not kept in memory).
struct ListedFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;
  bool user = false;
};

ListedFile listed(const BuildFile& file);

// The members of a manifest that tests choose; the rest are fixed valid values.
struct ManifestFields {
  std::uint64_t serial = 1;
  std::string channel = "stable";
  std::string version;  // empty: "1.0.{serial}"
  std::string min_launcher = "0.1.0";
  bool mandatory = false;
};

// A valid manifest text that lists the files in order.
std::string manifest_text(const ManifestFields& fields, const std::vector<ListedFile>& files);
std::string manifest_text(const ManifestFields& fields, const std::vector<BuildFile>& files);
std::string manifest_text(std::uint64_t serial, const std::vector<BuildFile>& files,
                          std::string_view channel = "stable");

class BuildTree {
 public:
  // The tree lives in `root` (created when missing); manifests are signed with `key`, which
  // must outlive the tree.
  BuildTree(std::filesystem::path root, const SigningKey& key);

  const std::filesystem::path& root() const { return root_; }

  // "files/{sha256[0:2]}/{sha256}"
  static std::string blob_path(std::string_view sha256);

  // Stores a blob; answers its SHA-256.
  std::string add_blob(std::string_view content);
  // Moves a file of any size in as a blob, hashing it as it streams by.
  ListedFile add_blob_file(const std::filesystem::path& file, std::string path_in_build,
                           bool user = false);

  // Stores the files' blobs and publishes the channel's manifest with its signature. Answers the
  // manifest text.
  std::string publish(const ManifestFields& fields, const std::vector<BuildFile>& files);
  // The same for files whose blobs are stored already.
  std::string publish(const ManifestFields& fields, const std::vector<ListedFile>& files);
  // Publishes a manifest text as it is, signed.
  void publish_text(std::string_view channel, std::string_view text);

  // Takes the channel's manifest and signature away.
  void withdraw(std::string_view channel);

 private:
  std::filesystem::path root_;
  const SigningKey& key_;
};

}  // namespace test
