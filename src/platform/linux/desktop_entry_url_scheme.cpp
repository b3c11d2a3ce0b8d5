#include "src/platform/linux/desktop_entry_url_scheme.h"

#include <glib.h>

#include <cerrno>

#include <fmt/format.h>

#include "client/base/text.h"
#include "client/release/src/fsutil.h"

namespace platform {

namespace {

struct KeyFileDeleter {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

base::Result<std::string> to_data(GKeyFile* file) {
  gsize length = 0;
  char* data = g_key_file_to_data(file, &length, nullptr);
  std::string text(data, length);
  g_free(data);
  return text;
}

// The desktop's files are the player's and are read at every start: one that is no regular
// file (a FIFO would hold the start up for good) or is huge is not read.
constexpr std::size_t kMaxDesktopFile = 1024 * 1024;

// Writes `text` unless the file holds it already.
base::Result<void> write_if_changed(const std::filesystem::path& path, const std::string& text) {
  if (auto current = release::fsutil::read_regular_file(path, kMaxDesktopFile);
      current && *current == text) {
    return base::ok();
  }
  std::error_code error;
  std::filesystem::create_directories(path.parent_path(), error);
  if (error) return base::Error(path.parent_path().string(), base::system_error(error.value()));
  // Desktop files are often links into a dotfiles repository; the link stays.
  return release::fsutil::write_atomic(path, text, release::fsutil::Links::follow);
}

// The user's "mimeapps.list" with `id` as the default handler of `mime_type`; the rest of the
// file stays as it is.
base::Result<void> make_default(const std::filesystem::path& list, const std::string& mime_type,
                                const std::string& id) {
  KeyFile file(g_key_file_new());
  auto bytes = release::fsutil::read_regular_file(list, kMaxDesktopFile);
  if (!bytes) {
    const base::Error* system = bytes.error().find(base::kSystemError);
    if (system == nullptr || system->code() != ENOENT) return std::move(bytes).error();
  } else if (GError* error = nullptr;
             !g_key_file_load_from_data(file.get(), bytes->data(), bytes->size(),
                                        static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS |
                                                                   G_KEY_FILE_KEEP_TRANSLATIONS),
                                        &error)) {
    std::string message = error->message;
    g_error_free(error);
    return base::Error(list.string(), base::Error(message));
  }
  constexpr const char* kGroup = "Default Applications";
  char* current = g_key_file_get_string(file.get(), kGroup, mime_type.c_str(), nullptr);
  const bool ours = current != nullptr && id == current;
  g_free(current);
  if (ours) return base::ok();
  g_key_file_set_string(file.get(), kGroup, mime_type.c_str(), id.c_str());
  ASSIGN_OR_RETURN(std::string text, to_data(file.get()));
  return write_if_changed(list, text);
}

}  // namespace

base::Result<std::string> exec_program(const std::filesystem::path& program) {
  const std::string path = program.string();
  if (!base::is_valid_utf8(path)) {
    return base::Error(fmt::format("путь программы не в UTF-8: {}", base::to_utf8_lossy(path)));
  }
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

base::Result<void> DesktopEntryUrlScheme::register_handler(std::string_view scheme,
                                                           const std::filesystem::path& program) {
  const std::string mime_type = fmt::format("x-scheme-handler/{}", scheme);
  const std::string file_name = entry_.id + ".desktop";
  ASSIGN_OR_RETURN(std::string exec, exec_program(program));

  KeyFile file(g_key_file_new());
  constexpr const char* kGroup = "Desktop Entry";
  g_key_file_set_string(file.get(), kGroup, "Type", "Application");
  g_key_file_set_string(file.get(), kGroup, "Name", entry_.name.c_str());
  g_key_file_set_string(file.get(), kGroup, "Comment", entry_.comment.c_str());
  // Started straight from its argument list, never through a shell.
  g_key_file_set_string(file.get(), kGroup, "Exec", (exec + " %u").c_str());
  g_key_file_set_string(file.get(), kGroup, "Terminal", "false");
  // It only receives links; the player starts the launcher from its own shortcut.
  g_key_file_set_string(file.get(), kGroup, "NoDisplay", "true");
  g_key_file_set_string(file.get(), kGroup, "MimeType", (mime_type + ";").c_str());
  ASSIGN_OR_RETURN(std::string text, to_data(file.get()));

  RETURN_IF_ERROR(write_if_changed(applications_ / file_name, text));
  return make_default(config_ / "mimeapps.list", mime_type, file_name);
}

}  // namespace platform
