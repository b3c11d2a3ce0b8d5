// The build check: the channel's signed manifest against the installed one, and what an update
// would download.

#include <set>
#include <string>

#include <fmt/format.h>

#include "client/base/numeric.h"
#include "client/base/text.h"
#include "client/release/src/channel.h"
#include "client/release/src/fsutil.h"
#include "client/release/src/state.h"
#include "src/app/app.h"
#include "src/client_build.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
using release::minisign::PublicKey;

namespace {

// The failure as the one text the page sees, with nothing beneath it.
Error as_text(const Error& error) {
  return Error(error_text(error));
}

}  // namespace

std::string build_source_url(std::string_view api_base) {
  std::string_view root = api_base;
  if (const std::size_t scheme_end = api_base.find("://"); scheme_end != api_base.npos) {
    root = api_base.substr(0, api_base.find('/', scheme_end + 3));
  }
  return fmt::format("{}/build", root);
}

Result<PublicKey> public_key(std::string_view key_text) {
  std::optional<std::string> key_line;
  std::size_t start = 0;
  while (start <= key_text.size() && !key_line) {
    std::size_t end = key_text.find('\n', start);
    if (end == key_text.npos) end = key_text.size();
    const std::string_view line = base::trim_ascii_space(key_text.substr(start, end - start));
    if (!line.empty() && !line.starts_with("untrusted comment")) key_line = std::string(line);
    start = end + 1;
  }
  if (!key_line) return Error("нет открытого ключа сборки");

  if (key_line->size() == 56) {
    if (auto key = PublicKey::from_base64(*key_line); key.ok()) return *key;
  }
  // Anything else names a key file, which a build with a key of its own may point at.
  Result<std::string> file = release::fsutil::read_file(*key_line);
  if (!file.ok()) {
    const Error& read = file.error();
    const Error& system = read.cause() != nullptr ? *read.cause() : read;
    return as_text(Error(fmt::format("открытый ключ {}", *key_line), system));
  }
  Result<PublicKey> key = PublicKey::parse(*file);
  if (!key.ok()) {
    return as_text(Error(fmt::format("открытый ключ {}: {}", *key_line, key.error().chain())));
  }
  return *key;
}

Result<std::optional<Available>> check(std::string_view source_url, std::string_view key_text,
                                       const fs::path& folder, bool beta) {
  auto source = release::source::open(source_url);
  if (!source.ok()) return as_text(source.error());
  const std::string channel = release::update::resolve_channel(**source, beta ? "beta" : "stable");
  ASSIGN_OR_RETURN(PublicKey key, public_key(key_text));
  auto fetched = release::update::fetch_channel_manifest(**source, channel, key);
  if (!fetched.ok()) return as_text(fetched.error());
  const release::manifest::Manifest& remote = fetched->manifest;

  // An installed manifest that cannot be read counts as nothing installed.
  std::optional<release::manifest::Manifest> installed;
  if (auto loaded = release::update::load_installed_manifest(folder); loaded.ok()) {
    installed = std::move(*loaded);
  }
  if (installed && installed->channel == channel && installed->serial >= remote.serial) {
    return std::optional<Available>();
  }

  // What the update fetches: each blob of the remote manifest once, unless the installed
  // manifest has it under any path. The disk is not looked at.
  std::set<std::string> have;
  if (installed) {
    for (const auto& file : installed->files) have.insert(file.sha256);
  }
  std::set<std::string> seen;
  std::uint64_t download = 0;
  for (const auto& file : remote.files) {
    if (have.contains(file.sha256) || !seen.insert(file.sha256).second) continue;
    download = base::saturating_add(download, file.size);
  }
  return std::optional<Available>(Available{remote.version, download, remote.mandatory});
}

asio::awaitable<Result<void>> check_build(app::App& app) {
  const bool beta = app.settings().get().channel == settings::Channel::beta;
  const fs::path folder = build_dir(app);
  const std::string source_url = build_source_url(app.config().api_base);
  const std::string key_text = app.config().build_public_key;
  auto job = [&] { return check(source_url, key_text, folder, beta); };
  Result<std::optional<Available>> checked = co_await runtime::blocking_result(std::move(job));
  if (!checked.ok() && checked.error().is(runtime::kJobBrokeDown)) co_return checked.error();

  Manager manager = app.build_manager();
  if (checked.ok()) {
    manager.set_available(std::move(*checked));
    emit_build_status(app);
    co_return base::ok();
  }
  const std::string text = checked.error().chain();
  app.telemetry().track(telemetry::EventType::update_error, std::nullopt, "build_check", text);
  manager.set_error(text);
  emit_build_status(app);
  co_return Error(text);
}

}  // namespace client_build
