// The self-updater on its own: release records, the version order, the download into the
// private folder, the signature rules and the start of the installer.

#include "src/self_update/self_updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "client/release/src/minisign.h"
#include "src/runtime/blocking.h"
#include "src/runtime/runtime.h"
#include "tests/support/launcher_release.h"
#include "tests/support/process.h"
#include "tests/support/run_task.h"
#include "tests/support/scoped_env.h"
#include "tests/support/standin_service.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::json::Value;
using updater::Update;

TEST(UpdaterVersion, FollowsSemanticVersionOrder) {
  // Each is lower than the next.
  const std::vector<std::string> ascending = {"0.2.15",
                                              "0.2.16-alpha",
                                              "0.2.16-alpha.1",
                                              "0.2.16-alpha.beta",
                                              "0.2.16-beta",
                                              "0.2.16-beta.2",
                                              "0.2.16-beta.11",
                                              "0.2.16-rc.1",
                                              "0.2.16",
                                              "0.2.17",
                                              "0.10.0",
                                              "1.0.0",
                                              "18446744073709551615.0.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto low = updater::Version::parse(ascending[i]);
    auto high = updater::Version::parse(ascending[i + 1]);
    ASSERT_TRUE(low.ok() && high.ok()) << ascending[i] << " " << ascending[i + 1];
    EXPECT_EQ(updater::compare(*low, *high), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(updater::compare(*high, *low), std::strong_ordering::greater);
    EXPECT_EQ(updater::compare(*low, *low), std::strong_ordering::equal);
  }
  // Texts that must not parse. 18446744073709551616 is one more than the largest unsigned 64-bit
  // value, which the list above accepts as a major number, so overflow has to be a failure and
  // must not wrap round to 0. A leading v, build metadata and a trailing space are refused as
  // well.
  for (const char* text :
       {"", "1", "1.2", "1.2.3.4", "v1.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3-a..b", "1.2.3-ä",
        "1.2.3+build", "-1.2.3", "1.2.3 ", "18446744073709551616.0.0"}) {
    EXPECT_FALSE(updater::Version::parse(text).ok()) << text;
  }
}

// Drives a real SelfUpdater against a local service. Tests of the record go through
// check_record(); tests of the download make an Update with release(), pass it to download() and
// hand the result to install(). Fields are built in the order written and destroyed in reverse, so
// self_ must stay below the transport and the key it is built from, and temp_ below dir_.
class SelfUpdater : public testing::Test {
 protected:
  // TMPDIR points the updater's private folders into temp_, which is how tests can see whether one
  // was left behind. The exit hook only counts, so the test process lives on after an installer
  // has started.
  void SetUp() override {
    fs::create_directories(temp_);
    env_.set("TMPDIR", temp_.string());
    self_.set_exit_hook([this] { ++exits_; });
  }

  // The extra argument /R is expected after --passive in what the fake installer records.
  updater::Options options() const {
    return updater::Options{.endpoints = {service_.url() + "/release"}, .installer_args = {"/R"}};
  }

  // build() can refuse the options before anything is sent; its error is passed on in the same
  // result type, so callers handle both kinds of failure alike.
  base::Result<std::optional<Update>> check(updater::Options with) {
    auto built = self_.build(std::move(with));
    if (!built) return std::move(built).error();
    return test::run_task(rt_.executor(), built->check());
  }
  // The handler copies body and status because it stays registered after this call returns. An
  // empty body sends no content at all, as the 204, 404 and 500 cases need.
  base::Result<std::optional<Update>> check_record(const std::string& body, int status = 200) {
    service_.server().route("GET", "/release",
                            [body, status](const httplib::Request&, httplib::Response& res) {
                              res.status = status;
                              if (!body.empty()) res.set_content(body, "application/json");
                            });
    return check(options());
  }

  // A release of `version` whose installer is `installer` at /installer.
  Update release(const std::string& installer, const std::string& signature,
                 std::string version = "0.3.0") {
    // The Update is made by hand, so download tests need no release record and can pair an
    // installer with a signature that does not fit it.
    service_.serve_download("/installer", {.bytes = installer, .pieces = 4});
    return Update{.version = std::move(version),
                  .notes = std::nullopt,
                  .pub_date = std::nullopt,
                  .url = service_.url() + "/installer",
                  .signature = signature,
                  .options = options()};
  }

  // One progress call: the bytes that just arrived and the announced size of the whole, which is
  // absent when the server announces none.
  struct Piece {
    std::uint64_t length;
    std::optional<std::uint64_t> total;
  };
  base::Result<updater::Downloaded> download(const Update& update,
                                             const updater::SelfUpdater& self) {
    // Only the latest download's pieces are kept, so a test with several downloads never adds them
    // up.
    pieces_.clear();
    return test::run_task(rt_.executor(),
                          self.download(update, [this](std::uint64_t length, auto total) {
                            pieces_.push_back({length, total});
                          }));
  }
  base::Result<updater::Downloaded> download(const Update& update) {
    return download(update, self_);
  }
  // Takes the download by value and gives it away, so a test can't ask it for its path afterwards
  // and looks into temp_ instead. Capturing by reference works because run_task() returns only
  // with the task's result, while bytes is still alive.
  base::Result<void> install(updater::Downloaded bytes) {
    return test::run_task(rt_.executor(),
                          runtime::blocking([&] { return self_.install(std::move(bytes)); }));
  }

  // The script writes its name and arguments to record.txt, so that file exists only if an
  // installer really ran.
  std::string installer() const { return test::fake_installer(dir_ / "record.txt"); }
  // The version is stated in the signed comment. The default matches that of release(); passing
  // another one gives a signature that is good for the bytes but not for the offered version.
  std::string signature_of(const std::string& bytes, const std::string& version = "0.3.0") const {
    return test::release_signature(key_, bytes, test::version_comment(version));
  }

  runtime::Runtime rt_{runtime::Runtime::Options{.workers = 1, .blocking_threads = 1}};
  // Before the transport, so the transport's kept connections close before the server stops.
  test::StandinService service_;
  http::Transport transport_;
  test::SigningKey key_;
  test::TempDir dir_;
  const fs::path temp_ = dir_ / "tmp";
  test::ScopedEnv env_;
  // The key has spaces before it and a newline after it, so the downloads that succeed through
  // self_ also show that such padding is accepted. 0.2.16 is the running version the record cases
  // are measured against.
  updater::SelfUpdater self_{transport_, "  " + test::updater_key(key_) + "\n", "0.2.16",
                             "brenvo-launcher/0.2.16"};
  std::vector<Piece> pieces_;
  int exits_ = 0;
};

TEST_F(SelfUpdater, ReadsReleaseRecords) {
  struct Case {
    const char* name;
    std::string body;
    int status;
    std::optional<std::string> version;  // none: no update
    std::string url_or_error;            // of the update, or the error's text
  };
  const std::string none;
  const std::string no_record(updater::kNoValidRelease);
  // The version is judged before the installer is looked up: 0.1.0 without an installer is simply
  // no update, while 0.3.0 without one is an error. A linux-x86_64 entry wins over the top-level
  // pair, which serves only when that entry is absent, and a url counts only together with a
  // signature. 0.2.9 is older than 0.2.16 because 9 is less than 16 as a number.
  const std::vector<Case> cases = {
      {"no release", "", 204, std::nullopt, none},
      {"newer", R"({"version":"0.2.17","notes":"n","pub_date":"2024-06-01T12:00:00Z",
        "url":"u","signature":"s","channel":"stable","build_manifest_url":null})",
       200, "0.2.17", "u"},
      {"name for version", R"({"name":"0.3.0","url":"u","signature":"s"})", 200, "0.3.0", "u"},
      {"newer pre-release", R"({"version":"0.3.0-beta.1","url":"u","signature":"s"})", 200,
       "0.3.0-beta.1", "u"},
      {"equal", R"({"version":"0.2.16","url":"u","signature":"s"})", 200, std::nullopt, none},
      {"older", R"({"version":"0.2.9","url":"u","signature":"s"})", 200, std::nullopt, none},
      {"pre-release of ours", R"({"version":"0.2.16-rc.1","url":"u","signature":"s"})", 200,
       std::nullopt, none},
      {"this platform's entry first",
       R"({"version":"0.3.0","url":"top","signature":"s","platforms":{
        "windows-x86_64":{"url":"win"},"linux-x86_64":{"url":"linux","signature":"s"}}})",
       200, "0.3.0", "linux"},
      {"the top-level pair for the others",
       R"({"version":"0.3.0","url":"top","signature":"s","platforms":{"windows-x86_64":{}}})", 200,
       "0.3.0", "top"},
      {"newer without an installer here",
       R"({"version":"0.3.0","platforms":{"windows-x86_64":{"url":"w","signature":"s"}}})", 200,
       std::nullopt, "the release has no installer for linux-x86_64"},
      {"older without an installer here", R"({"version":"0.1.0"})", 200, std::nullopt, none},
      {"url without signature", R"({"version":"0.3.0","url":"u"})", 200, std::nullopt,
       "the release has no installer for linux-x86_64"},
      {"no version", R"({"url":"u","signature":"s"})", 200, std::nullopt, no_record},
      {"bad version", R"({"version":"0.3","url":"u","signature":"s"})", 200, std::nullopt,
       no_record},
      {"version not a text", R"({"version":3,"url":"u","signature":"s"})", 200, std::nullopt,
       no_record},
      {"repeated member", R"({"version":"0.3.0","version":"0.4.0","url":"u","signature":"s"})", 200,
       std::nullopt, no_record},
      {"not JSON", "{", 200, std::nullopt, no_record},
      {"an array", "[]", 200, std::nullopt, no_record},
      {"server error", "", 500, std::nullopt, no_record},
      {"not found", "", 404, std::nullopt, no_record},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = check_record(c.body, c.status);
    // With no version expected, a non-empty text is the error to look for; an empty one means the
    // check succeeds and finds no update.
    if (!c.version && !c.url_or_error.empty()) {
      ASSERT_FALSE(found.ok());
      EXPECT_EQ(found.error().chain(), c.url_or_error);
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.error().chain();
    ASSERT_EQ(found->has_value(), c.version.has_value());
    // Nothing more to compare without an update, and the lines below dereference the optional.
    if (!c.version) continue;
    EXPECT_EQ((*found)->version, *c.version);
    EXPECT_EQ((*found)->url, c.url_or_error);
  }
  // The User-Agent is the last argument self_ was constructed with.
  const auto last = service_.server().requests().back();
  EXPECT_EQ(last.header("User-Agent"), "brenvo-launcher/0.2.16");
  EXPECT_EQ(last.header("Accept"), "application/json");
}

// Each address lacks a usable scheme or a host, and the error has to quote it so that the faulty
// setting can be found. The refusal comes from build(), as does the one for an empty list of
// endpoints, so the service sees no request.
TEST_F(SelfUpdater, RefusesReleaseAddressesItCannotUse) {
  for (const char* address : {"ftp://127.0.0.1/v", "127.0.0.1/v", "http://", "https:///v"}) {
    auto built = self_.build({.endpoints = {address}});
    ASSERT_FALSE(built.ok()) << address;
    EXPECT_NE(built.error().text().find(address), std::string::npos) << built.error().text();
  }
  EXPECT_FALSE(self_.build({}).ok());
  EXPECT_TRUE(service_.server().requests().empty());
}

TEST_F(SelfUpdater, DownloadsVerifiesAndStartsTheInstaller) {
  const std::string bytes = installer();
  auto downloaded = download(release(bytes, signature_of(bytes)));
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();

  // Each length is the size of one piece and not a running count, so the lengths must add up to
  // the whole file, while total repeats the announced size every time.
  std::uint64_t sum = 0;
  for (const Piece& piece : pieces_) {
    sum += piece.length;
    EXPECT_EQ(piece.total, bytes.size());
  }
  EXPECT_EQ(sum, bytes.size());
  EXPECT_GE(pieces_.size(), 1u);

  // Only we may enter the folder; nobody may write the installer.
  const fs::path folder = downloaded->path().parent_path();
  EXPECT_EQ(folder.parent_path(), temp_);
  EXPECT_EQ(test::mode_of(folder), 0700u);
  // 0500 takes the write permission from the owner too.
  EXPECT_EQ(test::mode_of(downloaded->path()), 0500u);
  EXPECT_EQ(test::read_file(downloaded->path()), bytes);

  ASSERT_TRUE(install(std::move(*downloaded)).ok());
  // The installer is a separate process and may write its record after install() has returned,
  // hence the wait.
  EXPECT_EQ(test::wait_for_file(dir_ / "record.txt"), "installer\n--passive\n/R\n");
  EXPECT_EQ(exits_, 1);
}

TEST_F(SelfUpdater, ReportsPiecesWithoutATotalWhenNoneIsAnnounced) {
  const std::string bytes = installer() + std::string(100000, '#');
  Update update = release(bytes, signature_of(bytes));
  // Takes the place of the answer release() set up for the same path, this time with no announced
  // length. The signature still fits because it was made over the padded bytes.
  service_.serve_download("/installer", {.bytes = bytes, .announce_length = false, .pieces = 5});
  auto downloaded = download(update);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  std::uint64_t sum = 0;
  for (const Piece& piece : pieces_) {
    sum += piece.length;
    EXPECT_EQ(piece.total, std::nullopt);
  }
  EXPECT_EQ(sum, bytes.size());
}

// Each case breaks one rule and must fail with its own message, leave no private folder and start
// nothing.
TEST_F(SelfUpdater, RefusesWhatDoesNotVerifyAndRunsNothing) {
  const std::string bytes = installer();
  test::SigningKey other;
  // Signs the real bytes with the right key but a free choice of comment or the legacy format, so
  // that only the comment or format can be the reason for a refusal.
  auto parts = [&](std::string_view comment, bool legacy = false) {
    return base::base64_encode(key_.sign_parts(bytes, comment, legacy).text());
  };
  const std::string refused = "the installer's signature was refused: ";
  // Copies the test key's id into the type the verifier prints, so the expected text is formatted
  // by the same function as the real one.
  auto id_text = [](const test::SigningKey& key) {
    release::minisign::KeyId id{};
    std::copy(key.key_id().begin(), key.key_id().end(), id.begin());
    return release::minisign::key_id_text(id);
  };
  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    std::string error;
    // The ordinary limit, unless a case sets a lower one; the last case allows 16 bytes, less than
    // the script's length.
    std::uint64_t cap = updater::kMaxInstallerBytes;
  };
  const std::vector<Case> cases = {
      {"tampered installer", bytes + "rm -rf ~\n", signature_of(bytes),
       refused + "Signature verification failed"},
      {"another key", bytes, test::release_signature(other, bytes, test::version_comment("0.3.0")),
       refused + "Signature key id: " + id_text(other) +
           " is different from public key: " + id_text(key_)},
      {"signed for another version", bytes, signature_of(bytes, "0.2.10"),
       "the installer's signature was made for version 0.2.10, not 0.3.0"},
      {"a version that only begins alike", bytes, signature_of(bytes, "0.3.0.1"),
       "the installer's signature was made for version 0.3.0.1, not 0.3.0"},
      {"no version stated", bytes, parts("timestamp:1718000000\tfile:brenvo-launcher.run"),
       "the installer's signature states no version"},
      {"two versions stated", bytes, parts("version:0.3.0\tversion:0.2.1"),
       "the installer's signature states more than one version"},
      {"legacy signature", bytes, parts(test::version_comment("0.3.0"), true),
       refused + "Legacy signatures are not accepted"},
      {"signature not Base64", bytes, "%%%", "the release signature is not valid Base64"},
      {"larger than allowed", bytes, signature_of(bytes),
       "Download request failed: body larger than 16 bytes", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Update update = release(c.served, c.signature);
    update.options.max_installer_bytes = c.cap;
    auto downloaded = download(update);
    ASSERT_FALSE(downloaded.ok());
    EXPECT_EQ(downloaded.error().chain(), c.error);
    EXPECT_TRUE(test::private_folders(temp_).empty());
  }

  // The signature fits here, so the failure can only come from the missing address.
  Update missing = release(bytes, signature_of(bytes));
  missing.url = service_.url() + "/nothing-here";
  auto downloaded = download(missing);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().chain(), "Download request failed with status: 404 Not Found");

  // The constructor takes a malformed key without complaint; the error appears once a download
  // needs the key.
  updater::SelfUpdater bad_key(transport_, "not a key", "0.2.16", "ua");
  downloaded = download(release(bytes, signature_of(bytes)), bad_key);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().chain(), "the updater's public key is not valid: not Base64");

  EXPECT_TRUE(test::private_folders(temp_).empty());
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
  EXPECT_EQ(exits_, 0);
}

TEST_F(SelfUpdater, ChecksTheBytesAgainRightBeforeTheyRun) {
  const std::string bytes = installer();
  auto downloaded = download(release(bytes, signature_of(bytes)));
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  // Someone with the rights to (root here) changes the file after the download's check.
  ::chmod(downloaded->path().c_str(), 0700);
  {
    // Appending changes the very file that was checked, not just its name, so a second check of
    // its contents must notice. The text is 9 bytes long, newline included. The chmod before it is
    // needed because the file was left without write permission.
    const int fd = ::open(downloaded->path().c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "rm -rf ~\n", 9), 9);
    ::close(fd);
  }
  auto installed = install(std::move(*downloaded));
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().chain(),
            "the installer's signature was refused: Signature verification failed");
  EXPECT_FALSE(fs::exists(dir_ / "record.txt"));
  EXPECT_EQ(exits_, 0);
  // install() owned the download, so the folder has to be gone after a refusal too.
  EXPECT_TRUE(test::private_folders(temp_).empty());
}

TEST_F(SelfUpdater, SaysWhyAnInstallerCouldNotBeStarted) {
  // Correctly signed, so verification passes and the failure comes from the system: without a #!
  // line or a program header, exec gives error 8. No exit is counted, so the launcher keeps
  // running.
  const std::string bytes = "neither a script nor a program\n";
  auto downloaded = download(release(bytes, signature_of(bytes)));
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  auto installed = install(std::move(*downloaded));
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error().chain(),
            "the installer could not be started: Exec format error (os error 8)");
  EXPECT_EQ(exits_, 0);
  EXPECT_TRUE(test::private_folders(temp_).empty());
}

TEST_F(SelfUpdater, RunsTheFileItVerifiedEvenWhenItsPathIsReplaced) {
  const std::string bytes = installer();
  auto downloaded = download(release(bytes, signature_of(bytes)));
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  // Placed in the same folder, so the rename stays within one file system and replaces the
  // installer's name in one step.
  const fs::path impostor = downloaded->path().parent_path() / "impostor";
  test::write_file(impostor, test::fake_installer(dir_ / "record.txt", "impostor"));
  ::chmod(impostor.c_str(), 0700);
  // The name now leads to the impostor, while the verified file lives on only for whoever holds it
  // open. Starting by path would record "impostor" as the first line instead of "installer".
  fs::rename(impostor, downloaded->path());

  ASSERT_TRUE(install(std::move(*downloaded)).ok());
  EXPECT_EQ(test::wait_for_file(dir_ / "record.txt"), "installer\n--passive\n/R\n");
}

TEST_F(SelfUpdater, LetsASlowLineFinishButNotAStalledOne) {
  const std::string bytes = installer() + std::string(30000, '#');
  updater::Options quick = options();
  // The limit is on silence, not on the whole transfer: 15 pieces with 100 ms gaps take about 1.4
  // s and still pass, because no single gap comes near 1 s.
  quick.timeout = 1s;

  // Fifteen pieces a tenth of a second apart: longer than the limit as a whole.
  Update slow = release(bytes, signature_of(bytes));
  slow.options = quick;
  service_.serve_download("/installer", {.bytes = bytes, .pieces = 15, .gap = 100ms});
  auto downloaded = download(slow);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
  EXPECT_EQ(downloaded->size(), bytes.size());

  // The same Update is used again, since only the service's behaviour changes: after the first
  // piece comes a gap of 60 s, and the download gives up after 1 s without data.
  service_.serve_download("/installer", {.bytes = bytes, .pieces = 2, .gap = 60s});
  downloaded = download(slow);
  ASSERT_FALSE(downloaded.ok());
  EXPECT_EQ(downloaded.error().chain(), "Download request failed: nothing received for 1 s");
}

// The other tests sign with the test's own code; this one checks the format against the real tool,
// and is skipped where the tool is not installed.
TEST_F(SelfUpdater, AcceptsAReleaseSignedByTheMinisignTool) {
  const auto tool = test::minisign_tool();
  if (!tool) GTEST_SKIP() << "minisign is not installed";
  const std::string bytes = installer();
  test::write_file(dir_ / "installer.run", bytes);
  // -W makes a key without a password, so the tool does not stop to ask for one.
  ASSERT_EQ(test::run_process(*tool, {"-G", "-W", "-p", (dir_ / "k.pub").string(), "-s",
                                      (dir_ / "k.key").string()})
                .exit_code,
            0);
  // -t sets the trusted comment, which must state the version offered below. The signature goes to
  // the tool's default place, the installer's name with .minisig added.
  ASSERT_EQ(test::run_process(
                *tool, {"-S", "-s", (dir_ / "k.key").string(), "-m",
                        (dir_ / "installer.run").string(), "-t", test::version_comment("0.3.0")})
                .exit_code,
            0);
  // The updater expects the whole public key file in Base64, not just its key line, and the
  // signature file below is wrapped in the same way.
  updater::SelfUpdater self(transport_, base::base64_encode(test::read_file(dir_ / "k.pub")),
                            "0.2.16", "ua");
  auto downloaded = download(
      release(bytes, base::base64_encode(test::read_file(dir_ / "installer.run.minisig"))), self);
  ASSERT_TRUE(downloaded.ok()) << downloaded.error().chain();
}

}  // namespace
