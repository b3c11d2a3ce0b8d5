// Install, no-op update and repair of generated builds served over loopback HTTP, with 1, 4 and
// 16 download workers: times, bytes per second and the installer's peak memory, against the
// targets (streaming: peak under 100 MB for 1 GiB; a no-op update of 10,000 files under 1 s; a
// repair of 1 GiB within 1.3 times what sha256sum needs for the same files). Then the player's
// everyday path measured from outside, through brenvo-headless, with the 1 GiB build installed:
// build_status, build_check and a no-op build_run update beside a stat of every file of the build,
// by stat(1) as a shell runs it and by stat() in this process (targets: build_status under 5 ms,
// the no-op update within 3 times stat(1)).
//
//   install_bench [--headless] [WORK_FOLDER]      --headless: only the everyday path
//
// The data (about 3 GiB at the peak) goes to a fresh folder under WORK_FOLDER (default /tmp),
// which is removed at the end. The server runs in a child process, so that the figures of memory
// are the installer's alone.

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "client/base/json.h"
#include "client/release/src/install.h"
#include "tests/support/build_tree.h"
#include "tests/support/http_server.h"
#include "tests/support/line_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;

struct Build {
  std::string name;
  std::string slug;  // its folder name
  std::vector<test::ListedFile> files;
  std::uint64_t bytes = 0;
};

// Writes a build of pseudo-random files with sizes drawn from [min_size, max_size] until it holds
// `total` bytes (or `count` files), and publishes it on the stable channel.
Build generate(const fs::path& server_root, const test::SigningKey& key, std::string name,
               std::string slug, std::uint64_t total, std::size_t count, std::uint64_t min_size,
               std::uint64_t max_size) {
  const fs::path tree_root = server_root / slug;
  test::BuildTree tree(tree_root, key);
  Build build{std::move(name), std::move(slug), {}, 0};
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> buffer(kMiB / 8);
  const fs::path scratch = tree_root / "scratch.bin";
  while (build.bytes < total && build.files.size() < count) {
    const std::uint64_t size =
        std::min(std::uniform_int_distribution<std::uint64_t>(min_size, max_size)(random),
                 total - build.bytes);
    {
      std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
      for (std::uint64_t left = size; left > 0;) {
        const std::uint64_t n = std::min<std::uint64_t>(left, buffer.size() * 8);
        for (std::size_t i = 0; i < (n + 7) / 8; ++i) buffer[i] = random();
        out.write(reinterpret_cast<const char*>(buffer.data()), static_cast<std::streamsize>(n));
        left -= n;
      }
    }
    const std::size_t i = build.files.size();
    build.files.push_back(
        tree.add_blob_file(scratch, fmt::format("cstrike/data{}/file{}.bin", i % 30, i)));
    build.bytes += size;
  }
  tree.publish(test::ManifestFields{}, build.files);
  return build;
}

// The HTTP server in a child process of its own. It stops when the parent closes the pipe.
class ServerProcess {
 public:
  explicit ServerProcess(const fs::path& root) {
    int port_pipe[2];
    int stop_pipe[2];
    if (::pipe(port_pipe) != 0 || ::pipe(stop_pipe) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(port_pipe[0]);
      ::close(stop_pipe[1]);
      {
        test::HttpServer server(root);
        const int port = server.port();
        if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(1);
        char c;
        while (::read(stop_pipe[0], &c, 1) > 0) {
        }
      }
      ::_exit(0);
    }
    ::close(port_pipe[1]);
    ::close(stop_pipe[0]);
    stop_ = stop_pipe[1];
    if (::read(port_pipe[0], &port_, sizeof port_) != sizeof port_) std::abort();
    ::close(port_pipe[0]);
  }
  ~ServerProcess() {
    ::close(stop_);
    ::waitpid(pid_, nullptr, 0);
  }
  std::string url() const { return fmt::format("http://127.0.0.1:{}", port_); }

 private:
  pid_t pid_ = -1;
  int stop_ = -1;
  int port_ = 0;
};

// The peak resident memory since the last reset, in bytes.
void reset_peak_memory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

struct Run {
  double seconds = 0;
  double downloading = 0;  // until the last byte arrived
  std::uint64_t downloaded = 0;
  std::uint64_t peak = 0;
};

Run timed_install(const fs::path& root, const std::string& url, const test::SigningKey& key,
                  std::size_t workers, bool repair) {
  auto public_key = release::minisign::PublicKey::from_base64(key.public_key_line());
  release::source::HttpSource source(url, release::http::Proxy{});
  release::update::Options options;
  options.threads = workers;
  options.launcher_version = "0.2.16";
  const auto begin = Clock::now();
  Clock::time_point last_byte = begin;
  options.progress = [&](std::uint64_t done, std::uint64_t total) {
    if (done == total) last_byte = Clock::now();
  };
  reset_peak_memory();
  auto report = release::update::install(root, source, "stable", *public_key, options, repair);
  const std::chrono::duration<double> took = Clock::now() - begin;
  if (!report) {
    std::fprintf(stderr, "install failed: %s\n", report.error().chain().c_str());
    std::exit(1);
  }
  const std::chrono::duration<double> downloading = last_byte - begin;
  return Run{took.count(), downloading.count(), report->downloaded, peak_memory()};
}

// How long a tool (sha256sum, stat) takes over the build's files in the game folder, started as
// a shell would: xargs handing it every path.
double tool_seconds(const fs::path& root, const Build& build, std::string_view tool) {
  const fs::path list = root.parent_path() / "files.list";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : build.files) out << (root / f.path).string() << '\0';
  }
  const std::string command = fmt::format("xargs -0 -a '{}' {} > /dev/null", list.string(), tool);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const auto begin = Clock::now();
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
    std::abort();
  int status = 0;
  ::waitpid(pid, &status, 0);
  const std::chrono::duration<double> took = Clock::now() - begin;
  fs::remove(list);
  return took.count();
}

std::string rate(std::uint64_t bytes, double seconds) {
  return fmt::format("{:.0f} MB/s", double(bytes) / 1e6 / seconds);
}

struct Figures {
  double worst_noop = 0;
  double worst_repair = 0;
  std::uint64_t worst_peak = 0;
};

Figures measure(const Build& build, const fs::path& work, const std::string& url,
                const test::SigningKey& key) {
  Figures figures;
  fmt::print("\n{}: {} files, {:.1f} MiB\n", build.name, build.files.size(),
             double(build.bytes) / kMiB);
  fmt::print("{:>7}  {:>12}  {:>22}  {:>12}  {:>22}  {:>11}\n", "workers", "cold install",
             "of which download", "no-op update", "repair", "peak memory");
  const fs::path root = work / ("game-" + build.slug);
  for (std::size_t workers : {1, 4, 16}) {
    fs::remove_all(root);
    const Run cold = timed_install(root, url, key, workers, false);
    const Run noop = timed_install(root, url, key, workers, false);
    const Run repair = timed_install(root, url, key, workers, true);
    const std::uint64_t peak = std::max({cold.peak, noop.peak, repair.peak});
    fmt::print(
        "{:>7}  {:>10.2f} s  {:>7.2f} s {:>12}  {:>10.3f} s  {:>7.2f} s {:>12}  {:>8.1f} MB\n",
        workers, cold.seconds, cold.downloading, rate(cold.downloaded, cold.downloading),
        noop.seconds, repair.seconds, rate(build.bytes, repair.seconds), double(peak) / 1e6);
    figures.worst_noop = std::max(figures.worst_noop, noop.seconds);
    figures.worst_repair = std::max(figures.worst_repair, repair.seconds);
    figures.worst_peak = std::max(figures.worst_peak, peak);
  }
  return figures;
}

// brenvo-headless with its folders under `home`, on the build server at `url`.
class Headless {
 public:
  Headless(const fs::path& home, const std::string& url, const test::SigningKey& key) {
    const fs::path key_file = home / "build.pub";
    fs::create_directories(home / "config" / "ru.brenvo.launcher");
    std::ofstream(key_file) << key.public_key_file();
    // A full check just made: the hourly check then leaves the build alone while this measures.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    std::ofstream(home / "config" / "ru.brenvo.launcher" / "settings.json")
        << fmt::format(R"({{"build_full_check_at": {}}})", now.count());
    frame_ = std::make_unique<test::LineProcess>(
        BRENVO_HEADLESS_PATH,
        std::vector<std::string>{"--api-base", url + "/v1", "--build-key", key_file.string()},
        std::map<std::string, std::string>{{"XDG_CONFIG_HOME", (home / "config").string()},
                                           {"XDG_DATA_HOME", (home / "data").string()}});
  }
  ~Headless() {
    frame_->close_input();
    frame_->wait();
  }

  // Sends one call and reads past the events up to its answer; the seconds it took.
  double call(std::string_view cmd, std::string_view args = "{}") {
    const int id = ++last_id_;
    const auto begin = Clock::now();
    frame_->send(fmt::format(R"({{"id":{},"cmd":"{}","args":{}}})", id, cmd, args));
    while (auto line = frame_->read_line(std::chrono::seconds(120))) {
      auto parsed = base::json::parse(*line);
      if (!parsed || parsed->contains("event")) continue;
      const std::chrono::duration<double> took = Clock::now() - begin;
      if (!parsed->contains("ok")) {
        std::fprintf(stderr, "%.*s failed: %s\n", static_cast<int>(cmd.size()), cmd.data(),
                     line->c_str());
        std::exit(1);
      }
      return took.count();
    }
    std::fprintf(stderr, "no answer to %.*s\n%s\n", static_cast<int>(cmd.size()), cmd.data(),
                 frame_->error_output().c_str());
    std::exit(1);
  }

 private:
  std::unique_ptr<test::LineProcess> frame_;
  int last_id_ = 0;
};

constexpr int kRounds = 15;

template <class F>
double median_seconds(F&& once) {
  std::vector<double> took;
  for (int i = 0; i < kRounds; ++i) took.push_back(once());
  std::sort(took.begin(), took.end());
  return took[took.size() / 2];
}

// One stat() of every file of the build in the game folder, in this process.
double stat_seconds(const fs::path& root, const Build& build) {
  const auto begin = Clock::now();
  for (const auto& f : build.files) {
    struct stat st {};
    if (::stat((root / f.path).c_str(), &st) != 0) std::abort();
  }
  const std::chrono::duration<double> took = Clock::now() - begin;
  return took.count();
}

// The everyday path of a player with the build installed, through the launcher's back end.
int measure_headless(const Build& build, const fs::path& work, const std::string& url,
                     const test::SigningKey& key) {
  const fs::path home = work / "headless";
  Headless frame(home, url, key);
  fmt::print("\n{} through brenvo-headless: {} files, {:.1f} MiB installed, median of {}\n",
             build.name, build.files.size(), double(build.bytes) / kMiB, kRounds);
  const double install = frame.call("build_run", R"({"job":"install"})");
  const fs::path root = home / "data" / "BRENVO" / "CS 1.6";
  const double stat_tool = median_seconds([&] { return tool_seconds(root, build, "stat"); });
  const double stat = median_seconds([&] { return stat_seconds(root, build); });
  const double status = median_seconds([&] { return frame.call("build_status"); });
  const double check = median_seconds([&] { return frame.call("build_check"); });
  const double update =
      median_seconds([&] { return frame.call("build_run", R"({"job":"update"})"); });
  fmt::print("{:>32}  {:>9.1f} ms\n", "install", install * 1e3);
  fmt::print("{:>32}  {:>9.1f} ms\n", "stat(1) of every file", stat_tool * 1e3);
  fmt::print("{:>32}  {:>9.1f} ms\n", "stat() of every file, in process", stat * 1e3);
  fmt::print("{:>32}  {:>9.1f} ms\n", "build_status", status * 1e3);
  fmt::print("{:>32}  {:>9.1f} ms\n", "build_check", check * 1e3);
  fmt::print("{:>32}  {:>9.1f} ms  ({:.1f} x stat(1))\n", "build_run update (no-op)", update * 1e3,
             update / stat_tool);
  int missed = 0;
  auto target = [&](bool met, std::string text) {
    fmt::print("{}  {}\n", met ? "met   " : "MISSED", text);
    if (!met) ++missed;
  };
  target(status < 0.005, fmt::format("build_status {:.1f} ms < 5 ms", status * 1e3));
  target(update <= 3 * stat_tool, fmt::format("no-op update {:.1f} ms <= 3 x stat(1) {:.1f} ms",
                                              update * 1e3, 3 * stat_tool * 1e3));
  return missed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  const bool headless_only = !args.empty() && args.front() == "--headless";
  if (headless_only) args.erase(args.begin());
  std::string pattern = fmt::format("{}/brenvo-install-bench-XXXXXX",
                                    args.empty() ? std::string_view("/tmp") : args.front());
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path work = pattern;
  test::SigningKey key;

  fmt::print("generating the builds in {}\n", work.string());
  // Under "build", where the launcher finds the build server of its API base.
  const Build large = generate(work / "server", key, "1 GiB build", "build", kGiB, 1'000'000,
                               16 * 1024, 700 * 1024);
  if (headless_only) {
    int missed = 0;
    {
      ServerProcess server(work / "server");
      missed = measure_headless(large, work, server.url(), key);
    }
    fs::remove_all(work);
    return missed == 0 ? 0 : 1;
  }
  const Build small =
      generate(work / "server", key, "10,000 small files", "small", kGiB, 10'000, 100, 4096);
  int failures = 0;
  {
    // Forked before this process starts any thread.
    ServerProcess server(work / "server");
    failures += measure_headless(large, work, server.url(), key);
    const Figures big = measure(large, work, server.url() + "/" + large.slug, key);
    const double sha256sum = tool_seconds(work / ("game-" + large.slug), large, "sha256sum");
    const Figures many = measure(small, work, server.url() + "/" + small.slug, key);

    fmt::print("\nsha256sum over the 1 GiB build: {:.2f} s ({})\n", sha256sum,
               rate(large.bytes, sha256sum));
    auto target = [&](bool met, std::string text) {
      fmt::print("{}  {}\n", met ? "met   " : "MISSED", text);
      if (!met) ++failures;
    };
    target(big.worst_peak < 100 * 1000 * 1000,
           fmt::format("peak memory of the 1 GiB build {:.1f} MB < 100 MB", big.worst_peak / 1e6));
    target(many.worst_noop < 1.0,
           fmt::format("no-op update of 10,000 files {:.3f} s < 1 s", many.worst_noop));
    target(big.worst_repair <= 1.3 * sha256sum,
           fmt::format("repair of 1 GiB {:.2f} s <= 1.3 x sha256sum {:.2f} s", big.worst_repair,
                       1.3 * sha256sum));
  }
  fs::remove_all(work);
  return failures == 0 ? 0 : 1;
}
