#pragma once

#include <functional>
#include <string_view>

#include "client/release/src/apply.h"

namespace test {

// Passes apply's file operations to the real ones, but fails those that a rule picks. The rule
// sees each operation's name ("rename", "write_all", …) and its number, counted from 1.
class FaultyFileOps final : public release::update::FileOps {
 public:
  using Rule = std::function<bool(std::string_view operation, int number)>;
  explicit FaultyFileOps(Rule fails) : fails_(std::move(fails)) {}

  // Operations seen so far.
  int count() const { return count_; }
  // From now on the file system gives no file a second name, as one without hard links.
  void refuse_links() { refuse_links_ = true; }

  base::Result<void> make_folders(const std::filesystem::path& root,
                                  const std::filesystem::path& folder) override;
  base::Result<release::fsutil::TempFile> create_temp_beside(
      const std::filesystem::path& target) override;
  base::Result<std::optional<std::filesystem::path>> link_temp_beside(
      const std::filesystem::path& source, const std::filesystem::path& target) override;
  base::Result<void> write_all(int fd, std::string_view bytes) override;
  base::Result<void> sync_file(int fd) override;
  base::Result<void> rename(const std::filesystem::path& from,
                            const std::filesystem::path& to) override;
  base::Result<bool> remove_file(const std::filesystem::path& root,
                                 const std::filesystem::path& path) override;
  base::Result<void> write_atomic(const std::filesystem::path& root,
                                  std::span<const release::fsutil::FileContent> files) override;
  base::Result<void> remove_all(const std::filesystem::path& root,
                                const std::filesystem::path& folder) override;

 private:
  // The injected error, or none to go on.
  std::optional<base::Error> fault(std::string_view operation);

  Rule fails_;
  int count_ = 0;
  bool refuse_links_ = false;
};

}  // namespace test
