// Install, no-op update and repair of generated builds served over loopback HTTP, side by side
// with what the machine does with the same files without the installer: aria2c fetching the same
// blobs 4 at a time (when it is installed), writing and flushing the same files once, reading them
// cold with 8 parallel readers, and sha256sum. Every cold figure is the median of several rounds,
// with the caches dropped before each run. Then the player's everyday path measured from outside,
// through brenvo-headless, with the 1 GiB build installed: build_status, build_check and a no-op
// build_run update beside a stat of every file of the build, by stat(1) as a shell runs it and by
// stat() in this process.
//
//   install_bench [--headless] [WORK_FOLDER]      --headless: only the everyday path
//
// The targets: a cold install of 1 GiB in about 3,000 files at 0.6 times aria2c's time or less
// (without aria2c: within 1.5 times writing and flushing the files once); its repair within 1.1
// times reading the files cold with 8 readers; the installer's peak memory under 100 MB; a no-op
// update of 10,000 files under 1 s; build_status under 5 ms and the no-op update within 3 times
// stat(1), through brenvo-headless.
//
// Dropping the caches needs root. Without it the benchmark says so and evicts the files of its
// work folder from the page cache one by one instead (posix_fadvise), which leaves the folders'
// metadata cached. The data (about 4 GiB at the peak) goes to a fresh folder under WORK_FOLDER
// (default /tmp), which is removed at the end. The server runs in a child process, so that the
// figures of memory are the installer's alone.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "client/base/json.h"
#include "client/release/src/install.h"
#include "tests/support/build_tree.h"
#include "tests/support/http_server.h"
#include "tests/support/line_process.h"
#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kGiB = 1024 * kMiB;
constexpr int kRounds = 5;
constexpr std::size_t kLauncherWorkers = 4;  // what the build jobs ask for
constexpr std::size_t kReferenceReaders = 8;

double seconds_since(Clock::time_point begin) {
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Build {
  std::string name;
  std::string slug;  // its folder name on the server
  std::vector<test::ListedFile> files;
  std::uint64_t bytes = 0;
};

// Fills `size` bytes with pseudo-random data (incompressible, so no layer below can shortcut it).
void random_bytes(std::mt19937_64& random, std::vector<char>& out, std::uint64_t size) {
  out.resize((size + 7) / 8 * 8);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    const std::uint64_t word = random();
    std::memcpy(out.data() + i, &word, 8);
  }
  out.resize(size);
}

// Writes a build of pseudo-random files with sizes drawn from [min_size, max_size] until it holds
// `total` bytes (or `count` files), and publishes it on the stable channel.
Build generate(const fs::path& server_root, const test::SigningKey& key, std::string name,
               std::string slug, std::uint64_t total, std::size_t count, std::uint64_t min_size,
               std::uint64_t max_size) {
  const fs::path tree_root = server_root / slug;
  test::BuildTree tree(tree_root, key);
  Build build{std::move(name), std::move(slug), {}, 0};
  std::mt19937_64 random(42);
  std::vector<char> content;
  const fs::path scratch = tree_root / "scratch.bin";
  while (build.bytes < total && build.files.size() < count) {
    const std::uint64_t size =
        std::min(std::uniform_int_distribution<std::uint64_t>(min_size, max_size)(random),
                 total - build.bytes);
    random_bytes(random, content, size);
    std::ofstream(scratch, std::ios::binary | std::ios::trunc)
        .write(content.data(), static_cast<std::streamsize>(size));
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

// Empties the page cache before a cold run: all of it where the system lets us (root), else the
// files of the work folder one by one.
class ColdCaches {
 public:
  explicit ColdCaches(fs::path work) : work_(std::move(work)) {
    ::sync();
    dropping_ = drop_all();
  }

  std::string how() const {
    return dropping_ ? "caches dropped before each cold run"
                     : "caches NOT dropped (that needs root): the work folder's files are evicted "
                       "with posix_fadvise(POSIX_FADV_DONTNEED) before each cold run instead, "
                       "their folders' metadata stays cached";
  }

  void operator()() const {
    ::sync();  // only clean pages can be dropped
    if (dropping_ && drop_all()) return;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(work_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
      ::close(fd);
    }
  }

 private:
  static bool drop_all() {
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool done = ::write(fd, "3", 1) == 1;
    ::close(fd);
    return done;
  }

  fs::path work_;
  bool dropping_ = false;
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
  const double took = seconds_since(begin);
  if (!report) {
    std::fprintf(stderr, "install failed: %s\n", report.error().chain().c_str());
    std::exit(1);
  }
  return Run{took, std::chrono::duration<double>(last_byte - begin).count(), peak_memory()};
}

std::optional<fs::path> find_program(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "/usr/bin:/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

double run_timed(const fs::path& program, const std::vector<std::string>& args) {
  const auto begin = Clock::now();
  const test::ProcessResult result = test::run_process(program, args);
  const double took = seconds_since(begin);
  if (result.exit_code != 0) {
    std::fprintf(stderr, "%s failed (%d): %s\n", program.c_str(), result.exit_code,
                 result.err.c_str());
    std::exit(1);
  }
  return took;
}

// aria2c fetching the build's blobs into `into`, 4 at a time, one connection each.
double aria2c_seconds(const fs::path& aria2c, const fs::path& into, const std::string& url,
                      const Build& build) {
  const fs::path list = into.parent_path() / "aria2c.list";
  {
    std::ofstream out(list);
    for (const auto& f : build.files) {
      out << url << '/' << test::BuildTree::blob_path(f.sha256) << "\n  out=" << f.sha256 << '\n';
    }
  }
  const double took =
      run_timed(aria2c, {"--input-file=" + list.string(), "--dir=" + into.string(),
                         "--max-concurrent-downloads=4", "--max-connection-per-server=1",
                         "--quiet=true", "--allow-overwrite=true", "--auto-file-renaming=false"});
  fs::remove(list);
  return took;
}

// Writes files of the build's sizes under `into` with 4 writers, then flushes them with one
// syncfs: the least a disk needs to hold the build.
double write_once_seconds(const fs::path& into, const Build& build) {
  std::mt19937_64 random(7);
  std::vector<char> content;
  random_bytes(random, content, 1 * kMiB);
  const auto begin = Clock::now();
  std::atomic<std::size_t> next{0};
  auto writer = [&] {
    for (std::size_t i = next++; i < build.files.size(); i = next++) {
      const fs::path path = into / build.files[i].path;
      fs::create_directories(path.parent_path());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) std::abort();
      for (std::uint64_t left = build.files[i].size; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, content.size()));
        if (::write(fd, content.data(), n) != static_cast<ssize_t>(n)) std::abort();
        left -= n;
      }
      ::close(fd);
    }
  };
  std::vector<std::thread> writers;
  for (std::size_t i = 0; i < kLauncherWorkers; ++i) writers.emplace_back(writer);
  for (std::thread& w : writers) w.join();
  const int folder = ::open(into.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::syncfs(folder) != 0) std::abort();
  ::close(folder);
  return seconds_since(begin);
}

// Reads every file of the build in `root` with 8 parallel readers, hashing nothing.
double parallel_read_seconds(const fs::path& root, const Build& build) {
  const auto begin = Clock::now();
  std::atomic<std::size_t> next{0};
  auto reader = [&] {
    std::vector<char> buffer(64 * 1024);
    for (std::size_t i = next++; i < build.files.size(); i = next++) {
      const int fd = ::open((root / build.files[i].path).c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) std::abort();
      while (::read(fd, buffer.data(), buffer.size()) > 0) {
      }
      ::close(fd);
    }
  };
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < kReferenceReaders; ++i) readers.emplace_back(reader);
  for (std::thread& r : readers) r.join();
  return seconds_since(begin);
}

// How long a tool (sha256sum, stat) takes over the build's files in the game folder, started as
// a shell would: xargs handing it every path.
double tool_seconds(const fs::path& root, const Build& build, std::string_view tool) {
  const fs::path list = root.parent_path() / "files.list";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : build.files) out << (root / f.path).string() << '\0';
  }
  const double took = run_timed(
      "/bin/sh", {"-c", fmt::format("xargs -0 -a '{}' {} > /dev/null", list.string(), tool)});
  fs::remove(list);
  return took;
}

// One figure's runs, printed as their median and each run.
struct Figure {
  std::vector<double> runs;
  double median() const { return ::median(runs); }
};

// How many times `a` takes as long as `b`: the median of the rounds' own ratios, since both ran
// back to back in each round, under whatever else the machine did then.
double ratio(const Figure& a, const Figure& b) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.runs.size() && i < b.runs.size(); ++i) {
    ratios.push_back(a.runs[i] / b.runs[i]);
  }
  return median(ratios);
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return fmt::format("load average {} {} {}", one, five, fifteen);
}

void print_figure(std::string_view what, const Figure& figure, std::string_view note = "") {
  std::string runs;
  for (double r : figure.runs) runs += fmt::format(" {:.2f}", r);
  fmt::print("  {:<48} {:>7.2f} s   runs:{:<20} {}\n", what, figure.median(), runs, note);
}

std::string rate(std::uint64_t bytes, double seconds) {
  return fmt::format("{:.0f} MB/s", double(bytes) / 1e6 / seconds);
}

class Targets {
 public:
  void check(bool met, const std::string& text) {
    fmt::print("{}  {}\n", met ? "met   " : "MISSED", text);
    if (!met) ++missed_;
  }
  int missed() const { return missed_; }

 private:
  int missed_ = 0;
};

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

constexpr int kHeadlessRounds = 15;

template <class F>
double median_seconds(F&& once) {
  std::vector<double> took;
  for (int i = 0; i < kHeadlessRounds; ++i) took.push_back(once());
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
void measure_headless(const Build& build, const fs::path& work, const std::string& url,
                      const test::SigningKey& key, Targets& targets) {
  const fs::path home = work / "headless";
  Headless frame(home, url, key);
  fmt::print("\n{} through brenvo-headless: {} files, {:.1f} MiB installed, median of {}\n",
             build.name, build.files.size(), double(build.bytes) / kMiB, kHeadlessRounds);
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
  targets.check(status < 0.005, fmt::format("build_status {:.1f} ms < 5 ms", status * 1e3));
  targets.check(update <= 3 * stat_tool,
                fmt::format("no-op update {:.1f} ms <= 3 x stat(1) {:.1f} ms", update * 1e3,
                            3 * stat_tool * 1e3));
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
  const Build large =
      generate(work / "server", key, "1 GiB build", "build", kGiB, 3'000, 16 * 1024, 700 * 1024);
  if (headless_only) {
    Targets targets;
    {
      ServerProcess server(work / "server");
      measure_headless(large, work, server.url(), key, targets);
    }
    fs::remove_all(work);
    return targets.missed() == 0 ? 0 : 1;
  }
  const Build small =
      generate(work / "server", key, "10,000 small files", "small", kGiB, 10'000, 100, 4096);
  const ColdCaches cold(work);
  const std::optional<fs::path> aria2c = find_program("aria2c");
  fmt::print(
      "{}; the machine may be shared with other work ({} at the start), so figures are "
      "medians of {} rounds\n",
      cold.how(), load_average(), kRounds);

  Targets targets;
  {
    // Forked before this process starts any thread.
    ServerProcess server(work / "server");
    const std::string large_url = server.url() + "/" + large.slug;
    const fs::path game = work / "game";
    const fs::path reference = work / "reference";

    Figure fetched;
    Figure written;
    Figure installed;
    Figure downloading;
    Figure read;
    Figure repaired;
    Figure hashed;
    std::uint64_t peak = 0;
    for (int round = 0; round < kRounds; ++round) {
      if (aria2c) {
        fs::create_directories(reference);
        cold();
        fetched.runs.push_back(aria2c_seconds(*aria2c, reference, large_url, large));
        fs::remove_all(reference);
      }
      fs::create_directories(reference);
      cold();
      written.runs.push_back(write_once_seconds(reference, large));
      fs::remove_all(reference);

      fs::remove_all(game);
      cold();
      const Run install = timed_install(game, large_url, key, kLauncherWorkers, false);
      installed.runs.push_back(install.seconds);
      downloading.runs.push_back(install.downloading);
      // The disk is still busy with the install's writes and the space the run before freed
      // for a while after the flush: one untimed read lets that settle, and which of the two
      // timed runs goes first changes from round to round.
      cold();
      (void)parallel_read_seconds(game, large);
      Run repair;
      for (int step = 0; step < 2; ++step) {
        cold();
        if ((step + round) % 2 == 0) {
          read.runs.push_back(parallel_read_seconds(game, large));
        } else {
          repair = timed_install(game, large_url, key, kLauncherWorkers, true);
          repaired.runs.push_back(repair.seconds);
        }
      }
      cold();
      hashed.runs.push_back(tool_seconds(game, large, "sha256sum"));
      peak = std::max({peak, install.peak, repair.peak});
    }

    fmt::print("\n{}: {} files, {:.1f} MiB, {} download workers\n", large.name, large.files.size(),
               double(large.bytes) / kMiB, kLauncherWorkers);
    if (aria2c) print_figure("aria2c fetching the blobs, 4 at a time", fetched);
    print_figure("writing the files once, one flush", written);
    std::string install_note =
        fmt::format("{}, {:.2f} x writing once", rate(large.bytes, installed.median()),
                    ratio(installed, written));
    if (aria2c) install_note += fmt::format(", {:.2f} x aria2c", ratio(installed, fetched));
    print_figure("cold install", installed, install_note);
    print_figure("  of which until the last byte arrived", downloading);
    print_figure("reading the files cold, 8 readers", read, rate(large.bytes, read.median()));
    print_figure("repair", repaired,
                 fmt::format("{}, {:.2f} x reading cold", rate(large.bytes, repaired.median()),
                             ratio(repaired, read)));
    print_figure("sha256sum over the files", hashed, rate(large.bytes, hashed.median()));
    fmt::print("  {:<48} {:>7.1f} MB\n", "peak memory of the installer", double(peak) / 1e6);

    // The launcher asks for 4 workers; the library allows 1 to 16.
    fmt::print("\ncold install with other numbers of workers, one run each:\n");
    for (std::size_t workers : {1, 16}) {
      fs::remove_all(game);
      cold();
      const Run install = timed_install(game, large_url, key, workers, false);
      fmt::print("  {:>2} workers  {:>7.2f} s  (last byte after {:.2f} s, peak memory {:.1f} MB)\n",
                 workers, install.seconds, install.downloading, double(install.peak) / 1e6);
      peak = std::max(peak, install.peak);
    }
    fs::remove_all(game);

    const fs::path small_game = work / "game-small";
    const std::string small_url = server.url() + "/" + small.slug;
    cold();
    const Run small_install = timed_install(small_game, small_url, key, kLauncherWorkers, false);
    const Run noop = timed_install(small_game, small_url, key, kLauncherWorkers, false);
    cold();
    const Run small_repair = timed_install(small_game, small_url, key, kLauncherWorkers, true);
    peak = std::max({peak, small_install.peak, noop.peak, small_repair.peak});
    fmt::print(
        "\n{}: cold install {:.2f} s, no-op update {:.3f} s, cold repair {:.2f} s (peak memory "
        "{:.1f} MB)\n\n",
        small.name, small_install.seconds, noop.seconds, small_repair.seconds,
        double(std::max({small_install.peak, noop.peak, small_repair.peak})) / 1e6);

    measure_headless(large, work, server.url(), key, targets);

    fmt::print("\n{} at the end; each ratio is the median of the rounds' own\n", load_average());
    if (aria2c) {
      targets.check(
          ratio(installed, fetched) <= 0.6,
          fmt::format("cold install {:.2f} x aria2c's time <= 0.6", ratio(installed, fetched)));
    } else {
      fmt::print("aria2c is not installed: the install is held to writing the files once\n");
      targets.check(ratio(installed, written) <= 1.5,
                    fmt::format("cold install {:.2f} x writing the files once <= 1.5",
                                ratio(installed, written)));
    }
    targets.check(
        ratio(repaired, read) <= 1.1,
        fmt::format("repair {:.2f} x reading the files cold <= 1.1", ratio(repaired, read)));
    targets.check(peak < 100 * 1000 * 1000,
                  fmt::format("peak memory {:.1f} MB < 100 MB", double(peak) / 1e6));
    targets.check(noop.seconds < 1.0,
                  fmt::format("no-op update of 10,000 files {:.3f} s < 1 s", noop.seconds));
  }
  fs::remove_all(work);
  return targets.missed() == 0 ? 0 : 1;
}
