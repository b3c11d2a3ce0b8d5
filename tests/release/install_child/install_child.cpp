// Runs one install in a process of its own, so that tests can have it killed at a chosen point:
// after a number of downloaded bytes, or at one of the file operations of the journal and apply.
//
//   install_child ROOT SOURCE PUBLIC_KEY_LINE KILL_AFTER_BYTES KILL_AT_OPERATION
//
// SOURCE is an "http://" address or a folder; a kill point of 0 means none. Retries come without
// pauses, so that a server that cuts connections costs no time. Exit code 0: installed; 1: the
// install failed (its chain on standard error); 2: bad arguments.

#include <signal.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "client/release/src/install.h"
#include "tests/release/faulty_file_ops.h"

namespace {

bool parse_count(std::string_view text, std::uint64_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t kill_after_bytes = 0;
  std::uint64_t kill_at_operation = 0;
  if (argc != 6 || !parse_count(argv[4], kill_after_bytes) ||
      !parse_count(argv[5], kill_at_operation)) {
    std::fputs("usage: install_child ROOT SOURCE PUBLIC_KEY_LINE BYTES OPERATION\n", stderr);
    return 2;
  }
  const std::string where = argv[2];
  std::unique_ptr<release::source::Source> source;
  if (where.starts_with("http://")) {
    source = std::make_unique<release::source::HttpSource>(where, release::http::Proxy{});
  } else {
    source = std::make_unique<release::source::FolderSource>(where);
  }
  auto key = release::minisign::PublicKey::from_base64(argv[3]);
  if (!key) {
    std::fprintf(stderr, "%s\n", key.error().chain().c_str());
    return 2;
  }

  release::update::Options options;
  options.retries = 100;
  options.pause = [](std::chrono::milliseconds) {};
  if (kill_after_bytes > 0) {
    options.progress = [kill_after_bytes](std::uint64_t done, std::uint64_t) {
      if (done >= kill_after_bytes) ::raise(SIGKILL);
    };
  }
  test::FaultyFileOps ops([kill_at_operation](std::string_view, int number) {
    if (kill_at_operation > 0 && std::uint64_t(number) == kill_at_operation) ::raise(SIGKILL);
    return false;
  });

  auto report = release::update::install(argv[1], *source, "stable", *key, options,
                                         /*repair=*/false, ops);
  if (!report) {
    std::fprintf(stderr, "%s\n", report.error().chain().c_str());
    return 1;
  }
  return 0;
}
