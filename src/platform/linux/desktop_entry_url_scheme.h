#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "client/base/result.h"
#include "src/platform/url_scheme.h"

namespace platform {

// A desktop entry "<id>.desktop" for "x-scheme-handler/<scheme>" in the user's applications
// folder, made the scheme's default in the user's "mimeapps.list". Each file is written only
// when its content would change.
class DesktopEntryUrlScheme final : public UrlScheme {
 public:
  struct Entry {
    std::string id;       // the file's name without ".desktop"
    std::string name;     // Name
    std::string comment;  // Comment
  };
  // `applications` is $XDG_DATA_HOME/applications, `config` is $XDG_CONFIG_HOME.
  DesktopEntryUrlScheme(Entry entry, std::filesystem::path applications,
                        std::filesystem::path config)
      : entry_(std::move(entry)),
        applications_(std::move(applications)),
        config_(std::move(config)) {}

  base::Result<void> register_handler(std::string_view scheme,
                                      const std::filesystem::path& program) override;

 private:
  Entry entry_;
  std::filesystem::path applications_;
  std::filesystem::path config_;
};

// The program as the first word of a desktop entry's Exec value (before the value's own
// escapes): always in double quotes, with '"', '`', '$' and '\' escaped by a backslash and '%'
// doubled, so no character of the path is read as a field code or splits it. Fails for a path
// that is not UTF-8.
base::Result<std::string> exec_program(const std::filesystem::path& program);

}  // namespace platform
