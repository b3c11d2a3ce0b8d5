// The "brenvo" scheme's desktop entry, read back by GIO itself: the same code that browsers
// and xdg-open go through on a desktop.

#include "src/platform/linux/desktop_entry_url_scheme.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ExecProgram, QuotesThePathSoNoCharacterIsReadAsSyntax) {
  struct Case {
    std::string path;
    std::string exec;
  };
  // Inside the double quotes, a quote, a backtick, a dollar sign and a backslash each get a
  // backslash, so $HOME becomes \$HOME. A percent sign is doubled, because a single one would
  // start a field code: "100%u" becomes "100%%u". Everything else, spaces and Cyrillic included,
  // passes unchanged.
  const std::vector<Case> cases = {
      {"/usr/bin/brenvo-launcher", R"("/usr/bin/brenvo-launcher")"},
      {"/home/a b/launcher", R"("/home/a b/launcher")"},
      {R"(/x/"q"/`c`/$HOME/back\slash)", R"("/x/\"q\"/\`c\`/\$HOME/back\\slash")"},
      {"/x/100%u/%f", R"("/x/100%%u/%%f")"},
      {"/x/'single';&|<>~*?#()", R"x("/x/'single';&|<>~*?#()")x"},
      {"/x/юникод", R"("/x/юникод")"},
  };
  for (const auto& c : cases) {
    auto exec = platform::exec_program(c.path);
    ASSERT_TRUE(exec.ok()) << c.path;
    EXPECT_EQ(*exec, c.exec);
  }
  // The byte 0xFF occurs nowhere in UTF-8, so such a path cannot be written into the entry and is
  // refused.
  EXPECT_FALSE(platform::exec_program("/x/\xFF").ok());
}

// Both folders lie in the temporary directory, so the associations of the user who runs the tests
// are never touched. They must match the variables that gio() sets, or GIO would look elsewhere
// than where the entry is written.
class DesktopEntry : public testing::Test {
 protected:
  fs::path applications() const { return dir_ / "data" / "applications"; }
  fs::path config() const { return dir_ / "config"; }
  fs::path entry() const { return applications() / "test.brenvo.launcher.desktop"; }

  // A new object for each call, as at a new start of the launcher: what the second call knows of
  // the first it can have only from the files.
  base::Result<void> register_program(const fs::path& program) {
    platform::DesktopEntryUrlScheme scheme(
        {.id = "test.brenvo.launcher", .name = "BRENVO CS 1.6", .comment = "Лаунчер"},
        applications(), config());
    return scheme.register_handler("brenvo", program);
  }

  test::ProcessResult gio(const std::vector<std::string>& args) {
    // XDG_DATA_DIRS names a folder that is not created, so entries installed on the system cannot
    // answer in place of the test's own.
    return test::run_process("/usr/bin/gio", args,
                             {.env = {{"XDG_DATA_HOME", (dir_ / "data").string()},
                                      {"XDG_CONFIG_HOME", config().string()},
                                      {"XDG_DATA_DIRS", (dir_ / "none").string()},
                                      {"HOME", dir_.path().string()}},
                              .before_exec = {}});
  }

  // register_program(), failing the test if it waits on the FIFO at `fifo` (which it then
  // lets go, so that the test ends).
  base::Result<void> register_beside_fifo(const fs::path& fifo, const fs::path& program) {
    // Registration runs on another thread, so that a blocked open() shows up as a timeout and not
    // as a hung test.
    auto registering = std::async(std::launch::async, [&] { return register_program(program); });
    // A reader blocked in opening a FIFO is freed once a writer opens it, and closing that writer
    // gives it end of file. O_NONBLOCK keeps this thread from blocking in turn if no reader is
    // there.
    if (registering.wait_for(10s) != std::future_status::ready) {
      ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
      ADD_FAILURE() << "waited on the FIFO " << fifo;
    }
    // Waits for the thread, which still refers to this function's arguments.
    return registering.get();
  }

  test::TempDir dir_;
};

TEST_F(DesktopEntry, IsTheSchemesDefaultAndStartsTheProgramWithTheLinkAlone) {
  // A program whose path holds what a shell or the Exec syntax would read as its own. (Not "%":
  // GIO looks for the program before it undoes the "%%" that the syntax asks for.)
  const fs::path folder = dir_ / R"(odd "dir" $HOME `x` 'q';&|<>~*?#() back\slash)";
  const fs::path program = folder / "brenvo launcher";
  const fs::path record = dir_ / "args.txt";
  // The script prints each argument on a line of its own in brackets. It writes to a ".part" file
  // and renames it, so the wait below never finds a record that is only half written.
  test::write_file(program, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                record.string() + ".part' && mv '" + record.string() + ".part' '" +
                                record.string() + "'\n");
  fs::permissions(program, fs::perms::owner_all);
  ASSERT_TRUE(register_program(program).ok());

  const auto mime = gio({"mime", "x-scheme-handler/brenvo"});
  EXPECT_NE(mime.out.find("test.brenvo.launcher.desktop"), std::string::npos)
      << mime.out << mime.err;

  const std::string link = "brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950e";
  const auto open = gio({"open", link});
  ASSERT_EQ(open.exit_code, 0) << open.err;
  // gio may return before the program has run, so the record gets up to 500 × 10 ms = 5 s to
  // appear.
  for (int i = 0; i < 500 && !fs::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(fs::exists(record)) << "the program was not started";
  // Exactly one bracketed line: the odd path was not split into arguments, and the link came
  // through whole.
  EXPECT_EQ(test::read_file(record), "[" + link + "]\n");
}

TEST_F(DesktopEntry, KeepsTheUsersOtherAssociationsAndWritesOnlyWhatChanged) {
  // The list holds a comment, a foreign default, another handler for our scheme and a second
  // group. Of these, only the handler may change.
  test::write_file(config() / "mimeapps.list",
                   "# mine\n[Default Applications]\ntext/html=firefox.desktop\n"
                   "x-scheme-handler/brenvo=other.desktop\n\n[Added Associations]\n"
                   "image/png=viewer.desktop;\n");
  ASSERT_TRUE(register_program("/opt/brenvo/brenvo-launcher").ok());
  const std::string list = test::read_file(config() / "mimeapps.list");
  EXPECT_NE(list.find("# mine"), std::string::npos) << list;
  EXPECT_NE(list.find("text/html=firefox.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("image/png=viewer.desktop;"), std::string::npos) << list;
  EXPECT_NE(list.find("x-scheme-handler/brenvo=test.brenvo.launcher.desktop"), std::string::npos)
      << list;
  // The old handler has to be replaced, not kept beside the new one.
  EXPECT_EQ(list.find("other.desktop"), std::string::npos) << list;
  const std::string text = test::read_file(entry());
  // The %u after the quoted program is the field code in whose place the opened link is put.
  EXPECT_NE(text.find("Exec=\"/opt/brenvo/brenvo-launcher\" %u\n"), std::string::npos) << text;
  EXPECT_NE(text.find("MimeType=x-scheme-handler/brenvo;\n"), std::string::npos) << text;

  // A second start with the same program leaves both files alone.
  struct stat before_entry {};
  struct stat before_list {};
  ::stat(entry().c_str(), &before_entry);
  ::stat((config() / "mimeapps.list").c_str(), &before_list);
  ASSERT_TRUE(register_program("/opt/brenvo/brenvo-launcher").ok());
  struct stat after_entry {};
  struct stat after_list {};
  ::stat(entry().c_str(), &after_entry);
  ::stat((config() / "mimeapps.list").c_str(), &after_list);
  // Replacing a file with a newly made one would give it another inode, so equal numbers show that
  // neither file was replaced.
  EXPECT_EQ(before_entry.st_ino, after_entry.st_ino);
  EXPECT_EQ(before_list.st_ino, after_list.st_ino);

  // A moved program is written anew.
  ASSERT_TRUE(register_program("/usr/local/bin/brenvo-launcher").ok());
  EXPECT_NE(test::read_file(entry()).find("Exec=\"/usr/local/bin/brenvo-launcher\" %u\n"),
            std::string::npos);
}

TEST_F(DesktopEntry, AListKeptAsALinkStaysOne) {
  // As a dotfiles manager keeps it: the real file in a repository, private to the user.
  const fs::path kept = dir_ / "dotfiles/mimeapps.list";
  test::write_file(kept, "[Default Applications]\ntext/html=firefox.desktop\n");
  fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write);
  // The link needs its folder to exist, and no registration has made it yet.
  fs::create_directories(config());
  fs::create_symlink(kept, config() / "mimeapps.list");

  ASSERT_TRUE(register_program("/opt/brenvo/brenvo-launcher").ok());
  // A new file renamed over this path would take the place of the link and leave the real list
  // stale; the change has to go to the link's target.
  EXPECT_TRUE(fs::is_symlink(config() / "mimeapps.list"));
  const std::string list = test::read_file(kept);
  EXPECT_NE(list.find("text/html=firefox.desktop"), std::string::npos) << list;
  EXPECT_NE(list.find("x-scheme-handler/brenvo=test.brenvo.launcher.desktop"), std::string::npos)
      << list;
  // The new content must not widen the rights of a list its owner keeps private.
  EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(DesktopEntry, FilesThatAreNoRegularFilesHoldNothingUp) {
  // A FIFO in place of our own entry is replaced by it.
  fs::create_directories(applications());
  // Opening a FIFO to read waits for a writer, and none comes here, so an attempt to read the old
  // entry plainly would never return.
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  auto registered = register_beside_fifo(entry(), "/opt/brenvo/brenvo-launcher");
  ASSERT_TRUE(registered.ok()) << registered.error().chain();
  EXPECT_TRUE(fs::is_regular_file(entry()));

  // The player's list is not ours to replace: the links are not registered then.
  const fs::path list = config() / "mimeapps.list";
  // The registration above has created this list; it has to go before a FIFO can be made under the
  // same name.
  fs::remove(list);
  ASSERT_EQ(::mkfifo(list.c_str(), 0600), 0);
  auto refused = register_beside_fifo(list, "/opt/brenvo/brenvo-launcher");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().chain(), list.string() + ": не обычный файл");
  // After the refusal the FIFO is still in its place, neither replaced nor removed.
  EXPECT_TRUE(fs::is_fifo(list));
}

}  // namespace
