#include "tests/support/app_doubles.h"

namespace test {

base::Result<std::filesystem::path> FixedFolders::roaming_app_data() const {
  if (!failure_.empty()) return base::Error(failure_);
  return root_ / "roaming";
}

base::Result<std::filesystem::path> FixedFolders::local_app_data() const {
  if (!failure_.empty()) return base::Error(failure_);
  return root_ / "local";
}

base::Result<void> RecordingSink::emit(std::string_view event, const base::json::Value& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back(Event{std::string(event), payload});
  return base::ok();
}

std::vector<RecordingSink::Event> RecordingSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

base::Result<void> FakeUrlOpener::open(const std::string& url) {
  std::lock_guard lock(mutex_);
  if (!failure_.empty()) return base::Error(failure_);
  opened_.push_back(url);
  return base::ok();
}

std::vector<std::string> FakeUrlOpener::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

void FakeUrlOpener::fail_with(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

}  // namespace test
