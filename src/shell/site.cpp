#include "src/shell/site.h"

#include <array>

#include <fmt/format.h>

namespace site {

namespace {

struct Page {
  std::string_view name;
  std::string_view path;
};

constexpr std::array<Page, 10> kPages{{
    {"profile", "/profile"},
    {"participant", "/cabinet/participant"},
    {"link_steam", "/profile"},  // Steam is linked on the profile page
    {"balance", "/cabinet/balance"},
    {"coins", "/coins"},
    {"premium", "/premium"},
    {"shop", "/shop"},
    {"market", "/market"},
    {"register", "/register"},
    {"servers_5x5", "/servers?mode=5x5"},
}};

}  // namespace

std::optional<std::string_view> page_path(std::string_view page) {
  for (const Page& p : kPages) {
    if (p.name == page) return p.path;
  }
  return std::nullopt;
}

std::string site_root(std::string_view api_base) {
  const std::size_t scheme_end = api_base.find("://");
  const std::size_t host_start = scheme_end == api_base.npos ? 0 : scheme_end + 3;
  const std::size_t slash = api_base.find('/', host_start);
  if (slash != api_base.npos) return std::string(api_base.substr(0, slash));
  while (!api_base.empty() && api_base.back() == '/') api_base.remove_suffix(1);
  return std::string(api_base);
}

base::Result<void> open_site(std::string_view api_base, std::string_view page,
                             platform::UrlOpener& opener) {
  const std::optional<std::string_view> path = page_path(page);
  if (!path) return base::Error(fmt::format("неизвестная страница сайта: {}", page));
  const std::string url = site_root(api_base) + std::string(*path);
  if (auto opened = opener.open(url); !opened) {
    return base::Error(fmt::format("не удалось открыть браузер: {}", opened.error().chain()));
  }
  return base::ok();
}

void register_commands(commands::Registry& registry, std::string api_base,
                       platform::UrlOpener& opener) {
  registry.add_sync("open_site",
                    [api_base = std::move(api_base),
                     &opener](const commands::Args& args) -> base::Result<base::json::Value> {
                      ASSIGN_OR_RETURN(std::string page, args.get<std::string>("page"));
                      RETURN_IF_ERROR(open_site(api_base, page, opener));
                      return base::json::Value(nullptr);
                    });
}

}  // namespace site
