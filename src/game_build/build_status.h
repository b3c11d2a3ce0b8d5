#pragma once

// The records of the game build that the page reads: the status the build commands answer and
// the "build" event carries, and what it is made of.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "client/base/json.h"

namespace client_build {

enum class Job { install, update, repair, uninstall };
std::span<const base::json::EnumText<Job>> enum_texts(Job);

// The update the last successful check offered.
struct Available {
  std::string version;
  std::uint64_t download = 0;  // bytes the update would fetch
  bool mandatory = false;
  bool operator==(const Available&) const = default;
};

// What the build folder's installed manifest says about itself.
struct InstalledBuild {
  std::string version;
  std::string channel;
  bool operator==(const InstalledBuild&) const = default;
};

struct Progress {
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  bool operator==(const Progress&) const = default;
};

// What the build commands answer and the "build" event carries.
struct BuildStatus {
  std::string dir;
  std::optional<InstalledBuild> installed;
  std::optional<Available> available;
  std::optional<Job> job;
  std::optional<Progress> progress;
  std::optional<std::string> error;
  bool running = false;
};

// Keys in the order the page reads them: dir, installed, available, job, progress, error,
// running; every absent value is null.
base::json::Value to_json(const BuildStatus& status);

}  // namespace client_build
