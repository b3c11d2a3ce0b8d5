// Starting the game from the build: the claim against jobs and a second start, the check that
// the build is whole and current, and the process.

#include <fmt/format.h>
#include <sys/stat.h>

#include "client/release/src/apply.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/player_files.h"
#include "client/release/src/state.h"
#include "src/client_build.h"
#include "src/platform/process.h"

namespace client_build {

using base::Error;
using base::Result;
namespace fsutil = release::fsutil;

namespace {

constexpr std::string_view kMandatoryUpdateText =
    "вышло обязательное обновление сборки: дождитесь установки";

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
  for (const auto& file : installed.files) {
    // Behind a link in place of a folder a file is not in the build: it counts as missing.
    const auto target = fsutil::join_inside(folder, file.path);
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

LaunchGuard::~LaunchGuard() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->value.launching = false;
}

Result<LaunchGuard> Manager::begin_launch() const {
  std::lock_guard lock(state_->mutex);
  BuildState& s = state_->value;
  // is_running takes the child lock inside the state lock, in the manager's order.
  if (s.launching || is_running()) return Error("игра уже запускается или запущена");
  if (s.job) return Error(std::string(kBusyText));
  if (s.available && s.available->mandatory) return Error(std::string(kMandatoryUpdateText));
  s.launching = true;
  return LaunchGuard(state_);
}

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
    return Error(error_text(recovered.error()));
  }
  ASSIGN_OR_RETURN(const release::manifest::Manifest installed, require_installed_manifest(folder));
  const release::update::State state =
      release::update::read_state(folder).value_or(release::update::State{});
  if (const std::size_t count = modified_files(folder, installed, state); count != 0) {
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
