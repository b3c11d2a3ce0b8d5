/*
 * Writes a small signed demo build into a folder, in the layout of BuildTree. It borrows the path,
 * listing and manifest functions from there but does its own reading and writing, so that failures
 * come back as results instead of test failures. The secret key is read first, then blobs,
 * manifest and signature are written in that order.
 */
#include "tests/support/demo_build.h"

#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "tests/support/build_tree.h"
#include "tests/support/signing.h"

namespace test {

namespace fs = std::filesystem;

namespace {

base::Result<std::string> read_whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return base::Error(fmt::format("cannot read {}", file.string()));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

base::Result<void> write_whole(const fs::path& file, std::string_view bytes) {
  // The error code is not looked at: if the folder could not be made, opening the file fails and
  // the check below reports it.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the check that follows also catches a write that fails only
  // then, such as on a full disk.
  out.close();
  if (!out) return base::Error(fmt::format("cannot write {}", file.string()));
  return base::ok();
}

// Bytes that do not compress, the same on every run, so the demo's download takes a moment.
std::string noise(std::size_t size, std::uint32_t seed) {
  // The standard fixes this generator's output for a given seed, so the blobs keep their hashes
  // from run to run.
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

// Each noise file has its own seed, so no two share contents. The trailing true marks the one file
// that belongs to the user.
std::vector<BuildFile> demo_files() {
  return {
      {"hl.exe", "BRENVO CS 1.6 demo build: the game's program stands here\n"},
      {"cstrike/liblist.gam", "game \"Counter-Strike\"\nurl_info \"brenvo.example\"\n"},
      {"cstrike/maps/de_brenvo.bsp", noise(3 * 1024 * 1024, 1)},
      {"cstrike/sound/brenvo/welcome.wav", noise(512 * 1024, 2)},
      {"cstrike/gfx/env/brenvo_up.tga", noise(96 * 1024, 3)},
      {"cstrike/models/v_knife.mdl", noise(128 * 1024, 4)},
      {"cstrike/userconfig.cfg", "// yours to change: the launcher keeps it\n", true},
  };
}

}  // namespace

base::Result<std::string> make_demo_build(const fs::path& folder, const fs::path& secret_key_file) {
  ASSIGN_OR_RETURN(std::string key_text, read_whole(secret_key_file));
  auto secret = read_minisign_secret_key(key_text);
  if (!secret.ok()) return secret.error().context(secret_key_file.string());
  // Reached only with a readable key, so a bad key file leaves the folder untouched.
  const SigningKey key(*secret);

  const std::vector<BuildFile> files = demo_files();
  for (const BuildFile& file : files) {
    // A failure here or below returns at once and leaves the files already written in place.
    RETURN_IF_ERROR(write_whole(folder / BuildTree::blob_path(listed(file).sha256), file.content));
  }
  ManifestFields fields;
  // Set by hand because the serial stays at its default of 1, which would give "1.0.1".
  fields.version = "1.0.0";
  fields.min_launcher = "0.2.0";
  const std::string manifest = manifest_text(fields, files);
  const fs::path channel = folder / "channels" / "stable.json";
  RETURN_IF_ERROR(write_whole(channel, manifest));
  RETURN_IF_ERROR(write_whole(
      channel.string() + ".minisig",
      key.sign_parts(manifest, "timestamp:1718000000\tfile:stable.json\thashed").text()));
  return manifest;
}

}  // namespace test
