/*
 * Each operation first goes through fault(), which counts it and puts it to the rule. An injected
 * error returns before the real operation runs, so that call changes nothing on disk. Otherwise
 * the arguments pass unchanged to real_file_ops() and its result comes back as it is.
 */
#include "tests/release/faulty_file_ops.h"

#include <fmt/format.h>

namespace test {

namespace fs = std::filesystem;
using base::Result;
using release::update::real_file_ops;

// Counts before asking the rule, so a failed operation uses up its number too: when the rule fails
// number 2, the next call is number 3.
std::optional<base::Error> FaultyFileOps::fault(std::string_view operation) {
  ++count_;
  if (!fails_(operation, count_)) return std::nullopt;
  return base::Error(fmt::format("injected failure of {} #{}", operation, count_));
}

// Expands to two statements ending in a return, so it must close a function body.
#define FORWARD(name, ...)                                \
  if (auto error = fault(name)) return std::move(*error); \
  return real_file_ops().__VA_ARGS__

Result<void> FaultyFileOps::make_folders(const fs::path& root, const fs::path& folder) {
  FORWARD("make_folders", make_folders(root, folder));
}
Result<release::fsutil::TempFile> FaultyFileOps::create_temp_beside(const fs::path& target) {
  FORWARD("create_temp_beside", create_temp_beside(target));
}
Result<std::optional<fs::path>> FaultyFileOps::link_temp_beside(const fs::path& source,
                                                                const fs::path& target) {
  if (auto error = fault("link_temp_beside")) return std::move(*error);
  // Comes after fault(), so a refused link is still counted and the rule can still fail it. The
  // empty optional is a success without a link, not an error.
  if (refuse_links_) return std::optional<fs::path>();
  return real_file_ops().link_temp_beside(source, target);
}
Result<void> FaultyFileOps::write_all(int fd, std::string_view bytes) {
  FORWARD("write_all", write_all(fd, bytes));
}
Result<void> FaultyFileOps::sync_file(int fd) {
  FORWARD("sync_file", sync_file(fd));
}
Result<void> FaultyFileOps::rename(const fs::path& from, const fs::path& to) {
  FORWARD("rename", rename(from, to));
}
Result<bool> FaultyFileOps::remove_file(const fs::path& root, const fs::path& path) {
  FORWARD("remove_file", remove_file(root, path));
}
Result<void> FaultyFileOps::write_atomic(const fs::path& root,
                                         std::span<const release::fsutil::FileContent> files) {
  FORWARD("write_atomic", write_atomic(root, files));
}
Result<void> FaultyFileOps::remove_all(const fs::path& root, const fs::path& folder) {
  FORWARD("remove_all", remove_all(root, folder));
}

#undef FORWARD

}  // namespace test
