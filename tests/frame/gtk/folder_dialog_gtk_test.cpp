// GTK's native file chooser as the folder dialog: the test thread runs GTK's main loop and
// answers the dialog as a player would, while another thread waits for the choice.

#include "src/frame/gtk/folder_dialog_gtk.h"

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "src/frame/gtk/gtk_main_thread.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Choice = base::Result<std::optional<fs::path>>;

class GtkFolderDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { have_display_ = gtk_init_check(nullptr, nullptr); }
  void SetUp() override {
    if (!have_display_) GTEST_SKIP() << "no display";
  }

  // Runs the main loop until `done` holds, for at most a generous while.
  template <class Done>
  bool spin_until(Done done) {
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until;) {
      if (done()) return true;
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(1ms);
    }
    return done();
  }

  // The file chooser window on the screen, or null.
  static GtkWindow* shown_dialog() {
    GtkWindow* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
        found = GTK_WINDOW(w->data);
      }
    }
    g_list_free(windows);
    return found;
  }

  std::future<Choice> ask(platform::GtkFolderDialog& dialog) {
    return std::async(std::launch::async, [&dialog] { return dialog.choose_folder("Папка"); });
  }
  static bool ready(const std::future<Choice>& f) {
    return f.wait_for(0s) == std::future_status::ready;
  }

  inline static bool have_display_ = false;
  test::TempDir dir_;
};

TEST_F(GtkFolderDialogTest, AnswersTheChosenFolderOrNothing) {
  platform::GtkFolderDialog dialog(platform::post_to_gtk_main);
  fs::create_directories(dir_ / "games");

  auto chosen = ask(dialog);
  GtkWindow* window = nullptr;
  ASSERT_TRUE(spin_until([&] { return (window = shown_dialog()) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(window), "Папка");
  EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(window)),
            GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(window), (dir_ / "games").c_str());
  ASSERT_TRUE(spin_until([&] {
    gchar* shown = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(window));
    const bool there = shown != nullptr && dir_ / "games" == shown;
    g_free(shown);
    return there;
  }));
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(spin_until([&] { return ready(chosen); }));
  Choice answer = chosen.get();
  ASSERT_TRUE(answer.ok()) << answer.error().chain();
  EXPECT_EQ(*answer, dir_ / "games");
  EXPECT_TRUE(spin_until([] { return shown_dialog() == nullptr; }));

  auto cancelled = ask(dialog);
  ASSERT_TRUE(spin_until([&] { return (window = shown_dialog()) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(spin_until([&] { return ready(cancelled); }));
  answer = cancelled.get();
  ASSERT_TRUE(answer.ok());
  EXPECT_FALSE(answer->has_value());
}

TEST_F(GtkFolderDialogTest, NoWaitOutlastsTheFrame) {
  // A job the main thread drops unrun answers at once.
  platform::GtkFolderDialog dropping([](std::function<void()>) {});
  Choice dropped = dropping.choose_folder("Папка");
  ASSERT_TRUE(dropped.ok());
  EXPECT_FALSE(dropped->has_value());

  // Closing answers a dialog still open, and every later one at once.
  platform::GtkFolderDialog dialog(platform::post_to_gtk_main);
  auto open = ask(dialog);
  GtkWindow* window = nullptr;
  ASSERT_TRUE(spin_until([&] { return (window = shown_dialog()) != nullptr; }));
  dialog.close_all();
  ASSERT_EQ(open.wait_for(20s), std::future_status::ready);
  EXPECT_FALSE(open.get()->has_value());
  // The player's late answer goes nowhere.
  gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
  EXPECT_TRUE(spin_until([] { return shown_dialog() == nullptr; }));
  Choice later = dialog.choose_folder("Папка");
  ASSERT_TRUE(later.ok());
  EXPECT_FALSE(later->has_value());

  // Asked on the main thread, it would wait for a loop that no longer runs.
  g_main_context_acquire(nullptr);
  Choice own = dialog.choose_folder("Папка");
  g_main_context_release(nullptr);
  EXPECT_FALSE(own.ok());
}

}  // namespace
