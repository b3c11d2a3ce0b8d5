/*
 * Finds out whether the build server offers an update and records the outcome. check() fetches the
 * channel's manifest, compares it with the installed one and adds up the download, without
 * touching shared state. check_build() runs it as blocking work, then stores the offer or the
 * error in the manager and emits the status.
 */
#include "src/game_build/check.h"

#include <set>
#include <string>

#include "client/base/numeric.h"
#include "client/release/src/channel.h"
#include "client/release/src/source.h"
#include "src/game_build/build_source.h"
#include "src/game_build/error_text.h"
#include "src/game_build/folder.h"
#include "src/game_build/installed.h"
#include "src/game_build/status.h"
#include "src/runtime/blocking.h"

namespace client_build {

using base::Error;
using base::Result;
using release::minisign::PublicKey;

Result<std::optional<Available>> check(std::string_view source_url, std::string_view key_text,
                                       const fs::path& folder, bool beta) {
  auto source = release::source::open(source_url);
  if (!source.ok()) return page_error(source.error());
  const std::string channel = release::update::resolve_channel(**source, beta ? "beta" : "stable");
  ASSIGN_OR_RETURN(PublicKey key, public_key(key_text));
  auto fetched = release::update::fetch_channel_manifest(**source, channel, key);
  if (!fetched.ok()) return page_error(fetched.error());
  const release::manifest::Manifest& remote = fetched->manifest;

  // An installed manifest that cannot be read counts as nothing installed.
  InstalledManifest installed;
  if (auto loaded = installed_manifest(folder); loaded.ok() && loaded->has_value()) {
    installed = std::move(**loaded);
  }
  // Serials are compared within one channel only. With stable serial 12 installed, a stable
  // manifest of 12 or less is no update, while a beta manifest of serial 9 is still offered.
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
    // insert() reports false for a hash already counted, so files that share a blob cost one
    // fetch: sizes 10 and 10 with the same hash and 5 with another make 15.
    if (have.contains(file.sha256) || !seen.insert(file.sha256).second) continue;
    download = base::saturating_add(download, file.size);
  }
  return std::optional<Available>(Available{remote.version, download, remote.mandatory});
}

asio::awaitable<Result<void>> check_build(Services services) {
  // All that check() needs is gathered in this frame first, as the job refers to it while the
  // coroutine waits.
  const bool beta = services.settings.get().channel == settings::Channel::beta;
  const fs::path folder = build_dir(services.settings, services.folders);
  const std::string source_url = build_source_url(services.config.api_base);
  const std::string key_text = services.config.build_public_key;
  auto job = [&] { return check(source_url, key_text, folder, beta); };
  Result<std::optional<Available>> checked = co_await runtime::blocking_result(std::move(job));
  // A job that broke down is no result of a check, so its error goes back without telemetry, a
  // stored error or an event.
  if (!checked.ok() && checked.error().is(runtime::kJobBrokeDown)) co_return checked.error();

  if (checked.ok()) {
    // No update counts as success too: the empty offer replaces an earlier one.
    services.manager.set_available(std::move(*checked));
    emit_build_status(services);
    co_return base::ok();
  }
  // The chain is flattened once, so telemetry, status and the returned error carry the same text.
  const std::string text = checked.error().chain();
  services.telemetry.track(telemetry::EventType::update_error, std::nullopt, "build_check", text);
  services.manager.set_error(text);
  emit_build_status(services);
  co_return Error(text);
}

}  // namespace client_build
