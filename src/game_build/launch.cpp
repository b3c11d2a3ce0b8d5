#include "src/game_build/launch.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/release/src/apply.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/player_files.h"
#include "client/release/src/state.h"
#include "src/game_build/build_source.h"
#include "src/game_build/error_text.h"
#include "src/game_build/game_process.h"
#include "src/game_build/installed.h"
#include "src/platform/process.h"

namespace client_build {

using base::Error;
using base::Result;
namespace fsutil = release::fsutil;

namespace {

// The launcher's game as the manager keeps it.
class StartedGame final : public GameProcess {
 public:
  explicit StartedGame(std::unique_ptr<platform::ChildProcess> child) : child_(std::move(child)) {}
  Result<bool> exited() override { return child_->exited(); }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
};

bool is_file_in_place(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The files of the build that are not as the last install left them, by their stamps alone (a
// check of every byte is the repair's job). The player's own files and skins or skies only
// count when they are gone. An update left half applied counts once more.
std::size_t modified_files(const fs::path& folder, const release::manifest::Manifest& installed,
                           const release::update::State& state) {
  std::size_t count = 0;
  fsutil::InsideRoot build(folder);
  for (const auto& file : installed.files) {
    // Behind a link in place of a folder a file is not in the build: it counts as missing.
    const auto target = build.join(file.path);
    if (file.is_user_file() || release::update::is_cosmetic_path(file.path)) {
      if (!target || !is_file_in_place(*target)) ++count;
      continue;
    }
    const auto stored = state.files.find(file.path);
    const std::optional<fsutil::Stamp> now =
        target ? fsutil::file_stamp(*target) : std::optional<fsutil::Stamp>();
    if (stored == state.files.end() || !now || *now != stored->second) ++count;
  }
  std::error_code ec;
  if (const auto journal = fsutil::join_inside(folder, release::update::kJournalPath);
      journal && fs::exists(*journal, ec)) {
    ++count;
  }
  return count;
}

}  // namespace

Result<std::uint32_t> launch(const fs::path& folder, std::string_view key_text,
                             const std::vector<std::string>& args,
                             const std::optional<std::string>& pipe_name, const Manager& manager,
                             LaunchGuard guard) {
  (void)guard;  // held to the end, whatever the outcome
  if (manager.is_running()) {
    return Error("игра уже запущена: закройте её, чтобы зайти на другой сервер");
  }
  if (!installed_build(folder)) {
    return Error("сборка BRENVO не установлена: поставьте её в Настройках");
  }
  if (auto offer = manager.state().available; offer && offer->mandatory) {
    return Error(std::string(kMandatoryUpdateText));
  }

  // An update whose files all arrived is finished first; one that cannot be counts below.
  ASSIGN_OR_RETURN(const release::minisign::PublicKey key, public_key(key_text));
  if (auto recovered = release::update::recover(folder, key); !recovered.ok()) {
    return page_error(recovered.error());
  }
  ASSIGN_OR_RETURN(const InstalledManifest installed, require_installed_manifest(folder));
  const release::update::State state =
      release::update::read_state(folder).value_or(release::update::State{});
  if (const std::size_t count = modified_files(folder, *installed, state); count != 0) {
    return Error(
        fmt::format("файлы сборки изменены ({}): нажмите «Проверить файлы» в Настройках", count));
  }

  platform::ProcessStart start{
      .program = folder / "hl.exe",
      .args = args,
      .working_folder = folder,
      // The launcher's own pipe variable, if it has one, is not the game's.
      .environment = {{"BRENVO_PIPE", pipe_name}},
  };
  auto started = platform::start_process(start);
  if (!started.ok()) {
    return Error(fmt::format("не удалось запустить hl.exe: {}", started.error().chain()));
  }
  const std::uint32_t id = (*started)->id();
  manager.keep_game(std::make_unique<StartedGame>(std::move(*started)));
  return id;
}

}  // namespace client_build
