// A stand-in for the game the launcher starts from the build. It records how it was started
// in "fake-hl.json" in its working folder:
//
//   {"pid": <id>, "args": [<arguments after its name>], "cwd": <working folder>,
//    "env": {<name>: <value>, ...}, "fds": [<open descriptors>],
//    "blocked_signals": <hex mask>, "ignored_signals": <hex mask>}
//
// and then runs until "fake-hl.exit" appears there (its content, a number, is the exit code;
// empty means 0) or a signal ends it.

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

nlohmann::json open_descriptors() {
  nlohmann::json out = nlohmann::json::array();
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int fd = std::stoi(name);
    if (fd != own) out.push_back(fd);
  }
  ::closedir(dir);
  return out;
}

// A line "Name:\t<value>" of /proc/self/status.
std::string status_field(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) {
      std::string value = line.substr(name.size() + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      return value;
    }
  }
  return "";
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  nlohmann::json record;
  record["pid"] = ::getpid();
  record["args"] = nlohmann::json::array();
  for (int i = 1; i < argc; ++i) record["args"].push_back(argv[i]);
  record["cwd"] = fs::current_path().string();
  record["env"] = nlohmann::json::object();
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string line = *entry;
    const auto equals = line.find('=');
    record["env"][line.substr(0, equals)] =
        equals == std::string::npos ? "" : line.substr(equals + 1);
  }
  record["fds"] = open_descriptors();
  record["blocked_signals"] = status_field("SigBlk");
  record["ignored_signals"] = status_field("SigIgn");

  // Written beside and renamed, so a reader never sees half of it.
  {
    std::ofstream out("fake-hl.json.part");
    out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  fs::rename("fake-hl.json.part", "fake-hl.json");

  while (!fs::exists("fake-hl.exit")) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const std::string code = read_all("fake-hl.exit");
  return code.empty() ? 0 : std::atoi(code.c_str());
}
