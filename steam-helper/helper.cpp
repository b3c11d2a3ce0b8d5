#include "steam-helper/helper.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "client/release/src/fsutil.h"
#include "steam-helper/command_line.h"
#include "steam-helper/library_search.h"
#include "steam-helper/session.h"

namespace steam_helper {
namespace {

namespace fs = std::filesystem;
using base::Error;

fs::path temp_folder() {
  const char* tmpdir = std::getenv("TMPDIR");
  return tmpdir != nullptr && *tmpdir != '\0' ? fs::path(tmpdir) : fs::path("/tmp");
}

// The library to load, anchored in the folder the helper was started in: the helper changes
// its current folder before loading, which would turn a relative path into another file.
base::Result<fs::path> library_path(const Options& options) {
  fs::path path;
  if (options.library_path) {
    path = *options.library_path;
  } else {
    const char* home = std::getenv("HOME");
    ASSIGN_OR_RETURN(path, find_steam_api(home != nullptr ? steam_path(home) : std::nullopt));
  }
  std::error_code ec;
  fs::path absolute = fs::absolute(path, ec);
  return ec ? path : absolute.lexically_normal();
}

// A new folder that only this user can enter. The temporary folder is shared with other
// users, so a name they could guess and create first is never reused: mkdtemp adds a random
// suffix and fails rather than take a folder that exists.
base::Result<fs::path> create_work_folder(const fs::path& temp) {
  std::error_code ec;
  fs::create_directories(temp, ec);
  if (ec) return base::system_error(ec.value()).context("временная папка");
  std::string pattern = (temp / fmt::format("brenvo-steam-helper-{}-XXXXXX", ::getpid())).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return base::last_system_error().context("временная папка");
  }
  return fs::path(pattern);
}

// Steam's library reads the app id from this file in the current folder.
base::Result<void> write_app_id(const fs::path& folder) {
  const fs::path path = folder / "steam_appid.txt";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::last_system_error().context("steam_appid.txt");
  base::Result<void> written = release::fsutil::write_all(fd, std::to_string(kAppId));
  if (::close(fd) != 0 && written.ok()) written = base::last_system_error();
  return std::move(written).context("steam_appid.txt");
}

void say(std::ostream& out, std::string_view line) {
  out << line << '\n' << std::flush;
}

// Writes the one error line; returns the exit code of a failure.
int fail(std::ostream& err, const Error& error) {
  err << "ОШИБКА: " << error.chain() << '\n' << std::flush;
  return kExitFailed;
}

}  // namespace

int run_helper(std::span<const std::string> args, std::ostream& out, std::ostream& err) {
  const base::Result<Options> options = parse_command_line(args);
  if (!options.ok()) {
    err << options.error().chain() << '\n' << kUsage << '\n' << std::flush;
    return kExitBadCommandLine;
  }

  const base::Result<fs::path> library = library_path(*options);
  if (!library.ok()) return fail(err, library.error());
  say(out, fmt::format("{}: {}", kLibraryName, library->string()));

  const fs::path temp = temp_folder();
  const base::Result<fs::path> folder = create_work_folder(temp);
  if (!folder.ok()) return fail(err, folder.error());
  if (base::Result<void> written = write_app_id(*folder); !written.ok()) {
    return fail(err, written.error());
  }
  if (::chdir(folder->c_str()) != 0) {
    return fail(err, base::last_system_error().context("переход во временную папку"));
  }

  const auto start = std::chrono::steady_clock::now();
  const base::Result<void> session =
      run_session(library->string(), options->server, options->hold_seconds, out);

  // Leave the folder before removing it; neither failure matters any more.
  std::error_code ignored;
  fs::current_path(temp, ignored);
  fs::remove_all(*folder, ignored);

  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  say(out, fmt::format("Процесс работал {:.1f} с", took.count()));
  if (!session.ok()) return fail(err, session.error());
  return kExitDone;
}

}  // namespace steam_helper
