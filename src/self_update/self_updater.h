#pragma once

// The launcher's self-updater: it fetches a release record, decides whether the release is
// newer than the running launcher, downloads and verifies the installer, and starts it in place
// of the launcher. Built on the launcher's HTTP client and the release library's Minisign
// verifier; only the start of the installer is the platform's (src/platform/installer.h).
//
//   updater::SelfUpdater self(app.http(), key, "0.2.16", user_agent);  // registered once
//   updater::Options options{.endpoints = {url}, .installer_args = {"/R"}};
//   ASSIGN_OR_RETURN(updater::Updater u, self.build(std::move(options)));
//   CO_ASSIGN_OR_RETURN(std::optional<updater::Update> found, co_await u.check());
//   CO_ASSIGN_OR_RETURN(updater::Downloaded bytes, co_await self.download(*found, on_piece));
//   co_await runtime::blocking([&] { return self.install(std::move(bytes)); });  // ends us
//
// The release record, the answer of a release address (status 204: no release):
//   {"version": "0.3.0",          (or "name"; three numbers, an optional "-" pre-release tag)
//    "notes": "...", "pub_date": "2024-06-01T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}},
//    "url": "...", "signature": "..."}
// This platform's entry under "platforms" is taken when there is one, else the top-level pair,
// which serves every platform. Other members are ignored.
//
// "signature" is the Base64 form of the installer's Minisign signature file, in the prehashed
// form, made with the launcher release key. Its trusted comment must state the version it was
// signed for as one tab-separated field "version:{version}", for example
// "timestamp:1718000000\tfile:brenvo-launcher.run\tversion:0.3.0" (minisign -S -t sets it), so
// that a correctly signed older installer cannot be offered again under a newer version.
//
// The installer is started with kPassiveArgument followed by the updater's extra arguments.
//
// A downloaded installer lives in a private folder (0700) of its own under the temporary folder;
// it is written there, made read-only, and verified through a read-only descriptor that is then
// the very file the installer is started from, so what runs is what was verified.

#include <chrono>
#include <compare>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/result.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/manifest.h"
#include "src/net/http.h"
#include "src/runtime/asio.h"

namespace updater {

// This platform's key under "platforms".
inline constexpr std::string_view kPlatform = "linux-x86_64";
// The first argument of the installer: run without questions, showing progress only.
inline constexpr std::string_view kPassiveArgument = "--passive";
// An installer larger than this is refused while it downloads.
inline constexpr std::uint64_t kMaxInstallerBytes = 512ull << 20;

// The updater's text when no release address answered with a valid release record.
inline constexpr std::string_view kNoValidRelease =
    "Could not fetch a valid release JSON from the remote";

// What one updater is built with.
struct Options {
  std::vector<std::string> endpoints{};  // release addresses, tried in order
  // Applies to each request: the whole check request; connecting and any stall of the
  // download, which has no total limit so that a slow line still finishes.
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  std::vector<std::string> installer_args{};  // after kPassiveArgument
  std::uint64_t max_installer_bytes = kMaxInstallerBytes;
};

// A release newer than the running launcher: what the check found and what the download and
// install need.
struct Update {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // Base64, as in the record
  Options options;        // of the updater that found it
};

// A semantic version: three numbers and an optional pre-release tag.
struct Version {
  release::manifest::Version numbers;    // exactly three
  std::vector<std::string> pre_release;  // its dot-separated identifiers; empty: a release

  static base::Result<Version> parse(std::string_view text);
};
// Semantic-version precedence: 1.0.0-alpha < 1.0.0-alpha.1 < 1.0.0-beta.2 < 1.0.0-beta.11 <
// 1.0.0-rc.1 < 1.0.0 < 1.0.1.
std::strong_ordering compare(const Version& a, const Version& b);

// A release record that could not be read: not JSON, not an object, no valid version.
extern const base::ErrorKind kInvalidRecord;

// The release a record's text describes when it is greater than `current`, none for an equal
// or older one; `options` go with it. A newer release without an installer for this platform
// is an error.
base::Result<std::optional<Update>> read_release(std::string_view body, const Version& current,
                                                 const Options& options);

// The installer's verified bytes in their private folder. Removing it (when it is dropped)
// removes the folder, unless the installer was started from it.
class Downloaded {
 public:
  Downloaded(Downloaded&& other) noexcept;
  Downloaded& operator=(Downloaded&& other) noexcept;
  ~Downloaded();

  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }

 private:
  friend class SelfUpdater;
  Downloaded(std::filesystem::path folder, std::filesystem::path path,
             release::fsutil::UniqueFd file, std::uint64_t size, Update update);
  void remove();

  std::filesystem::path folder_;
  std::filesystem::path path_;
  release::fsutil::UniqueFd file_;  // read-only; the installer starts from this descriptor
  std::uint64_t size_ = 0;
  Update update_;
  bool keep_ = false;
};

class SelfUpdater;

// An updater for one check.
class Updater {
 public:
  // The newest release when it is greater than the running launcher; none when the address
  // answers 204 or an equal or older release.
  asio::awaitable<base::Result<std::optional<Update>>> check() const;

 private:
  friend class SelfUpdater;
  Updater(const SelfUpdater& self, Options options) : self_(&self), options_(std::move(options)) {}

  const SelfUpdater* self_;
  Options options_;
};

class SelfUpdater {
 public:
  // Each piece of the installer as it arrives: its length and the announced total, if any.
  using OnPiece = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

  // `public_key` is the Base64 form of a Minisign public key file (white space around it is
  // ignored); every release signature must match it.
  SelfUpdater(http::Transport& transport, std::string public_key, std::string current_version,
              std::string user_agent);
  SelfUpdater(const SelfUpdater&) = delete;
  SelfUpdater& operator=(const SelfUpdater&) = delete;

  // Fails with the updater's text when it refuses a release address.
  base::Result<Updater> build(Options options) const;

  // Downloads the installer into a private folder and verifies it against the release
  // signature and the key. `on_piece` runs on the HTTP transport's thread: keep it short.
  asio::awaitable<base::Result<Downloaded>> download(const Update& update, OnPiece on_piece) const;

  // Blocking. Verifies the bytes once more, starts the installer detached from the launcher
  // and ends the launcher through the exit hook. Returns only when that hook returns (tests)
  // or with the reason the installer could not be started.
  base::Result<void> install(Downloaded downloaded) const;

  // How the launcher ends once its installer runs: the frame's way to end with exit code 0.
  // Set before the first install; by default the process ends at once with code 0.
  void set_exit_hook(std::function<void()> hook) { exit_hook_ = std::move(hook); }

  const std::string& current_version() const { return current_version_; }

 private:
  friend class Updater;

  http::Transport& transport_;
  const std::string public_key_;
  const std::string current_version_;
  const std::string user_agent_;
  std::function<void()> exit_hook_;
};

// Ends the process with exit code 0 after flushing the standard streams, from any thread.
[[noreturn]] void end_process();

}  // namespace updater
