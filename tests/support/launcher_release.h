#pragma once

// Launcher releases for the self-update tests: a fake installer, its signature in the release
// record's form, and the record itself.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "client/base/base64.h"
#include "client/base/json.h"
#include "tests/support/signing.h"
#include "tests/support/temp_dir.h"

namespace test {

// The updater key as the launcher carries it: the Base64 form of the public key file.
inline std::string updater_key(const SigningKey& key) {
  return base::base64_encode(key.public_key_file());
}

// A trusted comment in minisign's own form, stating the version.
inline std::string version_comment(std::string_view version) {
  return "timestamp:1718000000\tfile:brenvo-launcher.run\tversion:" + std::string(version);
}

// The "signature" of a release record: the Base64 form of the signature file.
inline std::string release_signature(const SigningKey& key, std::string_view installer,
                                     std::string_view trusted_comment) {
  return base::base64_encode(key.sign_parts(installer, trusted_comment).text());
}

// An installer that writes `marker` and then its arguments, one a line, into `record`.
inline std::string fake_installer(const std::filesystem::path& record,
                                  std::string_view marker = "installer") {
  const std::string file = "'" + record.string() + "'";
  return "#!/bin/sh\n{ echo " + std::string(marker) + "; printf '%s\\n' \"$@\"; } > " + file +
         ".part && mv " + file + ".part " + file + "\n";
}

inline base::json::Value release_record(std::string_view version, std::string_view url,
                                        std::string_view signature,
                                        std::string_view notes = "Что нового") {
  base::json::Value record = base::json::Value::object();
  record["channel"] = "stable";
  record["version"] = version;
  record["notes"] = notes;
  record["pub_date"] = "2024-06-01T12:00:00Z";
  record["url"] = url;
  record["signature"] = signature;
  record["build_manifest_url"] = nullptr;
  return record;
}

// The file's content once a detached program has written it; empty when it never appeared.
inline std::string wait_for_file(const std::filesystem::path& file) {
  for (int i = 0; i < 2000; ++i) {
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) return read_file(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

// The private folders the updater left in `temp`.
inline std::vector<std::filesystem::path> private_folders(const std::filesystem::path& temp) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    if (entry.path().filename().string().starts_with("brenvo-update-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

inline unsigned mode_of(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

}  // namespace test
