#pragma once

// Site links: the page names a page of the community's web site, the back end turns the name
// into an address on the site and opens it in the player's browser. The page never holds a site
// address; every one derives from the API base.

#include <optional>
#include <string>
#include <string_view>

#include "client/base/result.h"
#include "src/platform/url_opener.h"
#include "src/shell/commands.h"

namespace site {

// The path of a named site page ("/profile"), or none for a name outside the fixed table.
std::optional<std::string_view> page_path(std::string_view page);

// The scheme and host of the API base: the text up to the first "/" after "://".
std::string site_root(std::string_view api_base);

// Opens the named page with the opener. Fails with "неизвестная страница сайта: {}" or
// "не удалось открыть браузер: {}".
base::Result<void> open_site(std::string_view api_base, std::string_view page,
                             platform::UrlOpener& opener);

// open_site, on the site of `api_base`.
void register_commands(commands::Registry& registry, std::string api_base,
                       platform::UrlOpener& opener);

}  // namespace site
