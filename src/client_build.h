#pragma once

// The game build's folder and the build file server's address, which other parts of the
// launcher look up (the service check among them).

#include <filesystem>
#include <string>
#include <string_view>

namespace app {
class App;
}

namespace client_build {

// The effective build folder: the setting `build_dir` when set, else "BRENVO/CS 1.6" in the
// local application data folder (the temporary folder when that is unknown). Nothing is created.
std::filesystem::path build_dir(app::App& app);

// The build file server: the scheme and host of the API base followed by "/build" (a base
// without "://" is kept whole).
std::string build_source_url(std::string_view api_base);

}  // namespace client_build
