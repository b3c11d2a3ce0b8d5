/*
 * Turns the build's status into the JSON the page reads and supplies the texts that stand for each
 * Job.
 */
#include "src/game_build/build_status.h"

#include <array>

namespace client_build {

using base::json::Value;

// Only the argument's type matters: it picks the overload. The table is static, so the span stays
// valid after the return; a new Job needs a row and a larger array size.
std::span<const base::json::EnumText<Job>> enum_texts(Job) {
  static constexpr std::array<base::json::EnumText<Job>, 4> kTexts = {{
      {Job::install, "install"},
      {Job::update, "update"},
      {Job::repair, "repair"},
      {Job::uninstall, "uninstall"},
  }};
  return kTexts;
}

Value to_json(const BuildStatus& s) {
  Value out = Value::object();
  out["dir"] = s.dir;
  // Each optional key is set to null first and overwritten when there is a value, so all seven
  // keys are present in any state.
  out["installed"] = nullptr;
  if (s.installed)
    out["installed"] = {{"version", s.installed->version}, {"channel", s.installed->channel}};
  out["available"] = nullptr;
  if (s.available) {
    out["available"] = {{"version", s.available->version},
                        {"mandatory", s.available->mandatory},
                        {"download", s.available->download}};
  }
  out["job"] = nullptr;
  if (s.job) out["job"] = base::json::enum_text(*s.job);
  out["progress"] = nullptr;
  if (s.progress) {
    out["progress"] = {{"downloaded", s.progress->downloaded}, {"total", s.progress->total}};
  }
  out["error"] = nullptr;
  if (s.error) out["error"] = *s.error;
  out["running"] = s.running;
  return out;
}

}  // namespace client_build
