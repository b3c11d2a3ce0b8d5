#pragma once

// Carrying out an update's journal on the build folder, and completing one that was cut short.
//
// The journal is on disk before the first file is replaced, so an apply that stops anywhere is
// completed by recover() later: writes already in place are skipped, everything else is done
// again. Nothing is rolled back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/base/error.h"
#include "client/base/result.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/manifest.h"
#include "client/release/src/minisign.h"
#include "client/release/src/state.h"

namespace release::update {

namespace fs = std::filesystem;

// The library's own error kinds, which callers show to the player as their text alone. They
// travel inside base::Error, tagged, also beneath any context added above them.
struct UpdateError {
  enum class Kind { LauncherTooOld, Replay, GameRunning, NotInstalled, SteamFolder };

  Kind kind;
  std::string text;

  // `need` is the manifest's min_launcher as written there.
  static base::Error launcher_too_old(std::string_view need);
  static base::Error replay(std::uint64_t installed, std::uint64_t offered);
  // `path` is the relative path of the file in use.
  static base::Error game_running(std::string_view path);
  static base::Error not_installed();
  static base::Error steam_folder();

  // The outermost update error in the chain, or none.
  static std::optional<UpdateError> find(const base::Error& error);
};

// What an install did.
struct Report {
  std::string installed_version;
  std::vector<std::string> written;  // relative paths copied into place, in order
  std::vector<std::string> deleted;  // relative paths removed, in order
  std::uint64_t downloaded = 0;      // bytes fetched by the download
  std::uint64_t kept_user = 0;       // player files left as the player has them
  std::uint64_t kept_cosmetic = 0;   // cosmetic files left as the player has them
  bool mandatory_update = false;
  bool completed_pending = false;  // a pending update was completed first
};

// The operations through which apply changes the folder. Tests put a wrapper in front of the
// real one to make a chosen operation fail. Those given the root keep to the rules for
// symbolic links inside a build folder (fsutil.h): the real ones never act through a link in
// place of a folder.
class FileOps {
 public:
  virtual ~FileOps() = default;
  // Makes `folder` and the folders above it up to `root` real, missing ones included.
  virtual base::Result<void> make_folders(const fs::path& root, const fs::path& folder) = 0;
  virtual base::Result<fsutil::TempFile> create_temp_beside(const fs::path& target) = 0;
  // A second name for `source` beside `target`; none where the file system cannot give one.
  virtual base::Result<std::optional<fs::path>> link_temp_beside(const fs::path& source,
                                                                 const fs::path& target) = 0;
  virtual base::Result<void> write_all(int fd, std::string_view bytes) = 0;
  virtual base::Result<void> sync_file(int fd) = 0;
  virtual base::Result<void> rename(const fs::path& from, const fs::path& to) = 0;
  // True when the file was removed, false when there was none in the build.
  virtual base::Result<bool> remove_file(const fs::path& root, const fs::path& path) = 0;
  // The library's own files in the build (fsutil::write_atomic_all): their folders are made
  // real first.
  virtual base::Result<void> write_atomic(const fs::path& root,
                                          std::span<const fsutil::FileContent> files) = 0;
  virtual base::Result<void> remove_all(const fs::path& root, const fs::path& folder) = 0;
};

// The file system itself.
FileOps& real_file_ops();

// Carries out the journal on the root: the writes from the staging folder (player files and the
// player's cosmetic files stay), then the deletes, then the installed manifest, its signature and
// the state; then removes the journal and the staging folder. With `resume` on, writes whose
// target already has the entry's size and SHA-256 are skipped. The journal is checked against
// its manifest and `installed` (check_journal) before anything changes. Counts and lists what it
// did in `report`. `root` is a real path (fsutil::real_path).
base::Result<void> apply(const fs::path& root, const Journal& journal,
                         const std::optional<Manifest>& installed, bool resume, Report& report,
                         FileOps& ops = real_file_ops());
// The same for a journal its caller has just made from `incoming`, the parse of its manifest
// text: the install, which holds the parse already.
base::Result<void> apply(const fs::path& root, const Journal& journal, const Manifest& incoming,
                         const std::optional<Manifest>& installed, bool resume, Report& report,
                         FileOps& ops = real_file_ops());

// Completes an update whose journal was left behind. False when there is none to complete: no
// journal, an invalid one (left as it is), or a staged blob missing or damaged. A journal is
// valid only when `key` verifies its manifest's signature, its writes are that manifest's files
// and its deletes the installed manifest's.
base::Result<bool> recover(const fs::path& root, const minisign::PublicKey& key,
                           FileOps& ops = real_file_ops());

// Refuses a folder inside "steamapps" or a Steam installation's own folder, by the path as given
// and by its real path (a link may lead there under any name). Changes nothing.
base::Result<void> refuse_steam_folder(const fs::path& root);

}  // namespace release::update
