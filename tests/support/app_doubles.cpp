/*
 * Implements the test doubles for the application's folders, events, URL opener and folder dialog.
 * A test sets answers or failures and reads back what was recorded while the application may call
 * from its own threads, so the recording doubles guard their state with a mutex and hand out
 * copies. FixedFolders has no lock, so its failure must be set while no other thread is asking. In
 * these doubles an empty failure text means success.
 */
#include "tests/support/app_doubles.h"

#include <algorithm>
#include <chrono>

#include <gtest/gtest.h>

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
  // An event outside the catalogue would never reach the page's listeners.
  if (std::find(events::kNames.begin(), events::kNames.end(), event) == events::kNames.end()) {
    // ADD_FAILURE does not return: the event is still recorded and the sender still gets ok.
    ADD_FAILURE() << "the event " << event << " is not in events::kNames";
  }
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
  // A refused address is not recorded, so opened() lists successes alone.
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

// The title is recorded before the wait, so a test can call hold(), wait for the dialog with
// wait_until_shown(1), set an answer and then release(). The wait gives up the mutex meanwhile,
// and the answer and failure are read after it, so values set while the dialog is held take
// effect.
base::Result<std::optional<std::filesystem::path>> FakeFolderDialog::choose_folder(
    std::string_view title) {
  std::unique_lock lock(mutex_);
  titles_.emplace_back(title);
  changed_.notify_all();
  changed_.wait(lock, [this] { return !holding_; });
  if (!failure_.empty()) return base::Error(failure_);
  return answer_;
}

void FakeFolderDialog::answer(std::optional<std::filesystem::path> folder) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(folder);
}

void FakeFolderDialog::fail_with(std::string text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

void FakeFolderDialog::hold() {
  std::lock_guard lock(mutex_);
  holding_ = true;
}

void FakeFolderDialog::release() {
  std::lock_guard lock(mutex_);
  holding_ = false;
  // Must wake all: threads in wait_until_shown share this condition variable with held dialogs.
  changed_.notify_all();
}

bool FakeFolderDialog::wait_until_shown(std::size_t count) {
  std::unique_lock lock(mutex_);
  // Counts dialogs since construction, not since the last call: to await a second one, pass 2.
  return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return titles_.size() >= count; });
}

std::vector<std::string> FakeFolderDialog::titles() const {
  std::lock_guard lock(mutex_);
  return titles_;
}

}  // namespace test
