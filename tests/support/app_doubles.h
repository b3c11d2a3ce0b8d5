#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/base/json.h"
#include "src/platform/folder_dialog.h"
#include "src/platform/known_folders.h"
#include "src/platform/url_opener.h"
#include "src/shell/events.h"

namespace test {

// Known folders that answer fixed paths, or fail.
class FixedFolders final : public platform::KnownFolders {
 public:
  explicit FixedFolders(std::filesystem::path root) : root_(std::move(root)) {}
  base::Result<std::filesystem::path> roaming_app_data() const override;
  base::Result<std::filesystem::path> local_app_data() const override;
  void fail_with(std::string text) { failure_ = std::move(text); }

 private:
  std::filesystem::path root_;
  std::string failure_;
};

// Keeps every event sent, in order; an event whose name is not in events::kNames fails the
// test.
class RecordingSink final : public events::Sink {
 public:
  struct Event {
    std::string name;
    base::json::Value payload;
  };
  base::Result<void> emit(std::string_view event, const base::json::Value& payload) override;
  std::vector<Event> events() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Event> events_;
};

// Keeps the addresses it was asked to open; fails with a set text instead when told to.
class FakeUrlOpener final : public platform::UrlOpener {
 public:
  base::Result<void> open(const std::string& url) override;
  std::vector<std::string> opened() const;
  void fail_with(std::string text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_;
  std::string failure_;
};

// A folder dialog whose answer the test sets: a folder, no choice (the default) or a failure.
// While held, a dialog stays open until release().
class FakeFolderDialog final : public platform::FolderDialog {
 public:
  base::Result<std::optional<std::filesystem::path>> choose_folder(std::string_view title) override;

  void answer(std::optional<std::filesystem::path> folder);
  void fail_with(std::string text);
  void hold();
  void release();
  // Blocks until `count` dialogs have been shown (a generous real-time bound; false then).
  bool wait_until_shown(std::size_t count);
  // The titles of the dialogs shown, in order.
  std::vector<std::string> titles() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::filesystem::path> answer_;
  std::string failure_;
  bool holding_ = false;
  std::vector<std::string> titles_;
};

}  // namespace test
