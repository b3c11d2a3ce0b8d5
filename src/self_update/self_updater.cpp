/*
 * Finds, downloads, verifies and starts a newer installer. SelfUpdater::build() checks the
 * endpoint addresses and yields an Updater, whose check() turns the first usable answer into an
 * Update, or into none. download() streams that update's installer into a private folder, seals
 * the file and verifies its signature and signed version; the resulting Downloaded owns the folder
 * and a read-only descriptor. install() takes it over, verifies the same descriptor again, starts
 * the installer and runs the exit hook. Expected failures travel as Result values along the whole
 * path.
 */
#include "src/self_update/self_updater.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <system_error>

#include <fmt/format.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "client/base/base64.h"
#include "client/base/json.h"
#include "client/base/log.h"
#include "client/release/src/minisign.h"
#include "src/platform/installer.h"
#include "src/runtime/blocking.h"

namespace updater {

namespace fs = std::filesystem;
using base::Error;
using base::Result;
using release::fsutil::UniqueFd;

namespace {

// A release record is a few kilobytes; this only keeps a wrong answer from filling memory.
constexpr std::uint64_t kMaxRecordBytes = 1 << 20;
constexpr long kRedirectLimit = 10;
constexpr std::string_view kVersionField = "version:";
constexpr const char* kInstallerName = "brenvo-launcher-installer";

// The result is a view into `s`, whose text must outlive it. For " ab\n" the first kept index is 1
// and the last is 2, so 2 - 1 + 1 = 2 characters remain; blank text gives an empty view.
std::string_view trim(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = s.find_first_not_of(kBlank);
  if (first == s.npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

// ---- versions

bool is_digits(std::string_view s) {
  // The empty check is needed because find_first_not_of gives npos for an empty text too, which
  // would then pass as a number.
  return !s.empty() && s.find_first_not_of("0123456789") == s.npos;
}

// Numeric identifiers compare as numbers of any length.
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  while (a.size() > 1 && a.front() == '0') a.remove_prefix(1);
  while (b.size() > 1 && b.front() == '0') b.remove_prefix(1);
  // With leading zeros gone, more digits mean a larger number: 10 beats 9 by length, and 12 beats
  // 11 by text. Nothing is converted to an integer, so nothing can overflow.
  if (a.size() != b.size()) return a.size() <=> b.size();
  return a.compare(b) <=> 0;
}

// Orders two pre-release parts: numbers by value, a number below a part with a letter or hyphen,
// and otherwise by characters. So 2 comes before 11, and 11 before beta.
std::strong_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool a_numeric = is_digits(a);
  const bool b_numeric = is_digits(b);
  if (a_numeric && b_numeric) return compare_numeric(a, b);
  if (a_numeric != b_numeric)
    return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

// ---- the record's members

struct InstallerEntry {
  std::string url;
  std::string signature;
};

void decode_fields(base::json::ObjectReader& r, InstallerEntry& e) {
  r.required("url", e.url).required("signature", e.signature);
}

// Every member is optional at this stage, because a record may name its version in either of two
// members and its installer in either of two places. read_release() and installer_of() decide
// whether what is there suffices.
struct ReleaseRecord {
  std::optional<std::string> version;
  std::optional<std::string> name;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::optional<std::string> url;
  std::optional<std::string> signature;
  // The entries stay undecoded, so one for another platform with missing members does not spoil
  // the record.
  std::optional<std::map<std::string, base::json::Value>> platforms;
};

void decode_fields(base::json::ObjectReader& r, ReleaseRecord& record) {
  r.optional("version", record.version)
      .optional("name", record.name)
      .optional("notes", record.notes)
      .optional("pub_date", record.pub_date)
      .optional("url", record.url)
      .optional("signature", record.signature)
      .optional("platforms", record.platforms);
}

// This platform's installer: its entry under "platforms", else the pair for every platform.
Result<InstallerEntry> installer_of(const ReleaseRecord& record) {
  if (record.platforms) {
    if (auto it = record.platforms->find(std::string(kPlatform)); it != record.platforms->end()) {
      // An entry that is present but does not decode is an error; the general pair is not tried in
      // its place.
      auto entry = base::json::decode<InstallerEntry>(it->second);
      if (!entry) return Error(fmt::format("platforms.{}", kPlatform), std::move(entry).error());
      return entry;
    }
  }
  if (record.url && record.signature) return InstallerEntry{*record.url, *record.signature};
  return Error(fmt::format("the release has no installer for {}", kPlatform));
}

// ---- signatures

Result<release::minisign::PublicKey> read_public_key(std::string_view base64) {
  auto invalid = [](Error cause) {
    return Error("the updater's public key is not valid", std::move(cause));
  };
  const std::optional<std::string> text = base::base64_decode(trim(base64));
  if (!text) return invalid(Error("not Base64"));
  auto key = release::minisign::PublicKey::parse(*text);
  if (!key) return invalid(std::move(key).error());
  return key;
}

Result<std::string> read_signature(std::string_view base64) {
  std::optional<std::string> text = base::base64_decode(trim(base64));
  if (!text) return Error("the release signature is not valid Base64");
  return std::move(*text);
}

// The trusted comment must state exactly the version the installer is offered as.
Result<void> check_signed_version(std::string_view comment, std::string_view version) {
  // Walks the tab-separated fields. In "a:1\tversion:1.2.0" the first field lacks the prefix, the
  // second states the version, and finding no further tab ends the loop.
  std::optional<std::string_view> stated;
  while (true) {
    const std::size_t tab = comment.find('\t');
    const std::string_view field = comment.substr(0, tab);
    if (field.starts_with(kVersionField)) {
      // A repeated field is refused even when both state the same version.
      if (stated) return Error("the installer's signature states more than one version");
      // The rest of the field is taken untrimmed, so a space after the colon would count as part
      // of the version.
      stated = field.substr(kVersionField.size());
    }
    if (tab == comment.npos) break;
    comment.remove_prefix(tab + 1);
  }
  if (!stated) return Error("the installer's signature states no version");
  // Compared as text, not by rank: 1.0.0-rc.01 and 1.0.0-rc.1 are equal to compare() but differ
  // here.
  if (*stated != version) {
    return Error(
        fmt::format("the installer's signature was made for version {}, not {}", *stated, version));
  }
  return base::ok();
}

// Verifies the file's bytes as they are now, through a read-only mapping of the descriptor.
Result<void> verify_file(int fd, const release::minisign::PublicKey& key,
                         std::string_view signature_text, std::string_view version) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error("cannot read the installer", base::last_system_error());
  const auto size = static_cast<std::size_t>(st.st_size);
  void* mapped = nullptr;
  // mmap refuses a length of zero, so an empty file stays unmapped and reaches verify() as an
  // empty view.
  if (size > 0) {
    mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
      return Error("cannot read the installer", base::last_system_error());
    }
  }
  auto comment = release::minisign::verify(
      key, signature_text, std::string_view(static_cast<const char*>(mapped), size));
  // Unmapping comes before the result is examined, so that a refusal releases the mapping as well.
  if (mapped != nullptr) ::munmap(mapped, size);
  if (!comment) return Error("the installer's signature was refused", std::move(comment).error());
  return check_signed_version(*comment, version);
}

// ---- the private folder

struct PrivateFile {
  fs::path folder;
  fs::path path;
  UniqueFd fd;  // write-only while the download runs
};

// A fresh folder only we may enter (mkdtemp makes it 0700) with a new, empty file in it.
Result<PrivateFile> create_private_file() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  if (ec) return Error("no temporary folder", base::system_error(ec.value()));
  // mkdtemp replaces the six X characters in place. The string must therefore be writable, and it
  // holds the real folder's path afterwards.
  std::string pattern = (temp / "brenvo-update-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    return Error(fmt::format("cannot create a private folder in {}", temp.string()),
                 base::last_system_error());
  }
  PrivateFile file{.folder = pattern, .path = fs::path(pattern) / kInstallerName, .fd = UniqueFd()};
  // O_EXCL makes this fail if the name already exists. The owner's read permission lets seal()
  // reopen the file, and O_CLOEXEC keeps the writing descriptor out of programs executed
  // meanwhile.
  file.fd.reset(
      ::open(file.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!file.fd.is_open()) {
    Error error(fmt::format("cannot create {}", file.path.string()), base::last_system_error());
    // The folder is still empty, so a plain remove is enough. The error was built first because
    // this call may change errno.
    fs::remove(file.folder, ec);
    return error;
  }
  return file;
}

// Ends the writing: the only descriptor left is a read-only one of the same file, and the
// file itself is read-only, so nothing can change it between its checks and its start.
Result<UniqueFd> seal(PrivateFile& file) {
  // Going through the descriptor's /proc entry reopens the very file that was written, whatever
  // its path names by now. It also gives a separate open with its own access mode, where a
  // duplicate would still be writable.
  const std::string self = fmt::format("/proc/self/fd/{}", file.fd.get());
  UniqueFd reading(::open(self.c_str(), O_RDONLY | O_CLOEXEC));
  if (!reading.is_open()) {
    return Error(fmt::format("cannot reopen {}", file.path.string()), base::last_system_error());
  }
  // Linux refuses to execute a file that is open for writing, so this descriptor has to go before
  // install(). The result of the close is checked because a write error may surface only here.
  RETURN_IF_ERROR(file.fd.close());
  if (::fchmod(reading.get(), 0500) != 0) {
    return Error(fmt::format("cannot protect {}", file.path.string()), base::last_system_error());
  }
  return reading;
}

// The error_code overload reports a filesystem failure without throwing, which matters because
// destructors and a noexcept move assignment come through here. The failure itself is ignored.
void remove_folder(const fs::path& folder) {
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// For a release record the timeout covers the whole request as well as the connection, so that a
// silent endpoint fails and check() can go on to the next.
http::Options check_options(const Options& options, const std::string& user_agent) {
  return http::Options{.user_agent = user_agent,
                       .connect_limit = options.timeout,
                       .total_limit = options.timeout,
                       .redirect_limit = kRedirectLimit};
}

// No total limit: a slow line may take as long as it needs while it keeps moving.
http::Options download_options(const Options& options, const std::string& user_agent) {
  return http::Options{.user_agent = user_agent,
                       .connect_limit = options.timeout,
                       .stall_limit = options.timeout,
                       .redirect_limit = kRedirectLimit};
}

}  // namespace

// ---- Version

Result<Version> Version::parse(std::string_view text) {
  const Error invalid(fmt::format("version {} is not a semantic version", text));
  // Only the first dash separates: 1.4.0-rc.2 splits at index 5 into 1.4.0 and rc.2, while in
  // 1.0.0-a-b the second dash belongs to the tag.
  const std::size_t dash = text.find('-');
  // The numbers are those of the build manifests' versions, exactly three of them.
  auto numbers = release::manifest::parse_version(text.substr(0, dash));
  if (!numbers || numbers->size() != 3) return invalid;
  Version v{.numbers = std::move(*numbers), .pre_release = {}};
  if (dash == text.npos) return v;
  std::string_view tag = text.substr(dash + 1);
  while (true) {
    const std::size_t dot = tag.find('.');
    const std::string_view id = tag.substr(0, dot);
    // Empty parts are refused, so 1.0.0- and 1.0.0-rc..1 both fail. A plus sign in the tag fails
    // too, as it is not among the accepted characters.
    const bool valid = !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
    if (!valid) return invalid;
    v.pre_release.emplace_back(id);
    if (dot == tag.npos) break;
    tag.remove_prefix(dot + 1);
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = release::manifest::compare_versions(a.numbers, b.numbers); c != 0) return c;
  // A pre-release comes before its release.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    // At least one list is empty here. Equal sizes mean that both are; otherwise the version
    // without a tag is the greater.
    return b.pre_release.size() == a.pre_release.size() ? std::strong_ordering::equal
           : a.pre_release.empty()                      ? std::strong_ordering::greater
                                                        : std::strong_ordering::less;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // When all shared parts are equal, the longer list is the greater: 1.0.0-rc.1 comes after
  // 1.0.0-rc.
  return a.pre_release.size() <=> b.pre_release.size();
}

// ---- the release record

const base::ErrorKind kInvalidRecord{"invalid release record"};

Result<std::optional<Update>> read_release(std::string_view body, const Version& current,
                                           const Options& options) {
  auto record = base::json::parse_as<ReleaseRecord>(body);
  if (!record) return std::move(record).error().with_kind(kInvalidRecord);
  // `name` stands in only when `version` is absent; a version that is present but does not parse
  // fails the record. The reference binds to a member of `record`, which lives until the function
  // returns.
  const std::optional<std::string>& version_text = record->version ? record->version : record->name;
  if (!version_text) return Error("the record names no version").with_kind(kInvalidRecord);
  auto version = Version::parse(*version_text);
  if (!version) return std::move(version).error().with_kind(kInvalidRecord);
  // An equal or older version is a success holding an empty optional, which callers must tell
  // apart from an error.
  if (compare(*version, current) != std::strong_ordering::greater) {
    return std::optional<Update>();
  }

  // This failure is passed on without kInvalidRecord, so check() returns it at once and asks no
  // further endpoint. Coming after the version test, it cannot arise for a record that offers
  // nothing newer.
  ASSIGN_OR_RETURN(InstallerEntry installer, installer_of(*record));
  // The version keeps the record's own spelling, since check_signed_version() later compares it as
  // text.
  return std::optional<Update>(Update{.version = *version_text,
                                      .notes = record->notes,
                                      .pub_date = record->pub_date,
                                      .url = std::move(installer.url),
                                      .signature = std::move(installer.signature),
                                      .options = options});
}

// ---- Downloaded

Downloaded::Downloaded(fs::path folder, fs::path path, UniqueFd file, std::uint64_t size,
                       Update update)
    : folder_(std::move(folder)),
      path_(std::move(path)),
      file_(std::move(file)),
      size_(size),
      update_(std::move(update)) {}

// The exchange leaves the source's folder_ empty, which is what stops its destructor from removing
// the folder. A plain move would not guarantee an empty path.
Downloaded::Downloaded(Downloaded&& other) noexcept
    : folder_(std::exchange(other.folder_, {})),
      path_(std::move(other.path_)),
      file_(std::move(other.file_)),
      size_(other.size_),
      update_(std::move(other.update_)),
      keep_(other.keep_) {}

Downloaded& Downloaded::operator=(Downloaded&& other) noexcept {
  if (this != &other) {
    // The folder held so far must be removed before its path is overwritten. The self-assignment
    // test above keeps this from deleting the folder that is being assigned.
    remove();
    folder_ = std::exchange(other.folder_, {});
    path_ = std::move(other.path_);
    file_ = std::move(other.file_);
    size_ = other.size_;
    update_ = std::move(other.update_);
    keep_ = other.keep_;
  }
  return *this;
}

Downloaded::~Downloaded() {
  remove();
}

// Closes the descriptor, then deletes the folder unless keep_ is set. An empty folder_ means
// nothing is owned, so clearing it makes a second call do nothing.
void Downloaded::remove() {
  file_.reset();
  if (!folder_.empty() && !keep_) remove_folder(folder_);
  folder_.clear();
}

// ---- Updater

asio::awaitable<Result<std::optional<Update>>> Updater::check() const {
  auto current = Version::parse(self_->current_version_);
  if (!current) {
    co_return Error("the launcher's own version is not valid", std::move(current).error());
  }
  const http::Client client(self_->transport_, check_options(options_, self_->user_agent_));
  // Order matters: the first endpoint to answer 204 or give a readable record settles the
  // question, even if a later one offers something newer. Transport failures, other statuses
  // outside 200 to 299 and invalid records move on to the next.
  for (const std::string& endpoint : options_.endpoints) {
    http::Request request{.url = endpoint,
                          .headers = {{"Accept", "application/json"}},
                          .max_body_bytes = kMaxRecordBytes};
    auto response = co_await client.send(std::move(request));
    std::optional<Error> why;
    if (!response) {
      why = std::move(response).error();
    } else if (response->status == 204) {
      co_return std::nullopt;
    } else if (response->status < 200 || response->status > 299) {
      why = Error(http::status_text(response->status));
    } else {
      auto release = read_release(response->body, *current, options_);
      if (release || !release.error().is(kInvalidRecord)) co_return release;
      why = std::move(release).error();
    }
    // The caller only learns that no address gave a release; the reason goes to the log.
    base::log("self-update", "{}: {}", endpoint, why->chain());
  }
  co_return Error(std::string(kNoValidRelease));
}

// ---- SelfUpdater

SelfUpdater::SelfUpdater(http::Transport& transport, std::string public_key,
                         std::string current_version, std::string user_agent)
    : transport_(transport),
      public_key_(trim(public_key)),
      current_version_(std::move(current_version)),
      user_agent_(std::move(user_agent)),
      exit_hook_([] { end_process(); }) {}

Result<Updater> SelfUpdater::build(Options options) const {
  // With no address, check() would skip its loop and report that no valid release was found, so
  // the mistake is caught here.
  if (options.endpoints.empty()) return Error("no release address");
  for (const std::string& endpoint : options.endpoints) {
    std::string_view rest = endpoint;
    if (rest.starts_with("https://")) {
      rest.remove_prefix(8);
    } else if (rest.starts_with("http://")) {
      rest.remove_prefix(7);
    } else {
      return Error(
          fmt::format("invalid release address {}: only http and https are allowed", endpoint));
    }
    if (rest.empty() || rest.front() == '/') {
      return Error(fmt::format("invalid release address {}: no host", endpoint));
    }
  }
  return Updater(*this, std::move(options));
}

asio::awaitable<Result<Downloaded>> SelfUpdater::download(const Update& update,
                                                          OnPiece on_piece) const {
  // What the bytes will be checked with is read first, so a bad key costs no download.
  CO_ASSIGN_OR_RETURN(release::minisign::PublicKey key, read_public_key(public_key_));
  CO_ASSIGN_OR_RETURN(std::string signature, read_signature(update.signature));

  // Creating the folder may wait on the disk, so it runs on the blocking pool and leaves the
  // runtime's workers free.
  auto created = co_await runtime::blocking(create_private_file);
  if (!created) {
    co_return Error("the installer has no place to go", std::move(created).error());
  }
  PrivateFile file = std::move(*created);
  // Dropped on every way out until the verified bytes are handed over.
  struct FolderGuard {
    fs::path folder;
    // This also runs when the coroutine is unwound by a cancellation or destroyed while suspended.
    ~FolderGuard() {
      if (!folder.empty()) remove_folder(folder);
    }
  } guard{file.folder};

  const http::Client client(transport_, download_options(update.options, user_agent_));
  std::uint64_t reported = 0;
  // `file` keeps ownership and stays in this coroutine's frame during the request, so the body
  // callback can use the bare number.
  const int fd = file.fd.get();
  http::Request request{
      .url = update.url,
      .max_body_bytes = update.options.max_installer_bytes,
      .on_body = [fd](std::string_view piece) { return release::fsutil::write_all(fd, piece); },
      .on_progress =
          [&reported, &on_piece](std::uint64_t received, std::optional<std::uint64_t> total) {
            // `received` is a running total, while on_piece gets the increase: totals of 100 and
            // 250 are reported as 100 and 150. The last total becomes the size stored in
            // Downloaded.
            if (on_piece) on_piece(received - reported, total);
            reported = received;
          }};
  auto response = co_await client.send(std::move(request));
  if (!response) co_return Error("Download request failed", std::move(response).error());
  if (response->status < 200 || response->status > 299) {
    co_return Error(fmt::format("Download request failed with status: {}",
                                http::status_text(response->status)));
  }

  // Sealing comes before verifying, because bytes checked while the file was still writable could
  // change afterwards. The lambda may borrow locals, as this coroutine stays suspended until the
  // job has finished.
  auto sealed = co_await runtime::blocking([&]() -> Result<UniqueFd> {
    ASSIGN_OR_RETURN(UniqueFd reading, seal(file));
    RETURN_IF_ERROR(verify_file(reading.get(), key, signature, update.version));
    return reading;
  });
  if (!sealed) co_return std::move(sealed).error();
  // The folder now passes to the Downloaded; with its path still set, the guard would delete it on
  // return.
  guard.folder.clear();
  co_return Downloaded(file.folder, file.path, std::move(*sealed), reported, update);
}

// Taking the download by value means that an early return destroys it and removes its folder, so a
// failed install needs a new download.
Result<void> SelfUpdater::install(Downloaded downloaded) const {
  ASSIGN_OR_RETURN(release::minisign::PublicKey key, read_public_key(public_key_));
  ASSIGN_OR_RETURN(std::string signature, read_signature(downloaded.update_.signature));
  // Right before the start: the bytes the kernel is about to run are the ones checked here.
  RETURN_IF_ERROR(verify_file(downloaded.file_.get(), key, signature, downloaded.update_.version));

  std::vector<std::string> args{std::string(kPassiveArgument)};
  args.insert(args.end(), downloaded.update_.options.installer_args.begin(),
              downloaded.update_.options.installer_args.end());
  if (auto started =
          platform::start_detached(downloaded.file_.get(), downloaded.path_.string(), args);
      !started) {
    return Error("the installer could not be started", std::move(started).error());
  }
  // It runs from that folder now.
  downloaded.keep_ = true;
  // The default hook, end_process(), does not return. With one that does, `downloaded` is
  // destroyed on return, and keep_, set beforehand, leaves the folder for the running installer.
  exit_hook_();
  return base::ok();
}

void end_process() {
  // Only the output streams: flushing all of them would wait for a reader blocked on stdin.
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no destructors or atexit handlers, hence the explicit flushes before it.
  std::_Exit(0);
}

}  // namespace updater
