// brenvo-standin: the local stand-in of the community service (test::StandinService), for
// trying the launcher on one machine (tools/demo.sh starts it). It listens on loopback at the
// port of the compiled-in API base, or on the one given, until it is interrupted. Its build file
// server holds a small demo build signed with the local build key that the launcher of the same
// build folder carries (cmake/keys.cmake).
//
//   brenvo-standin [--port N]

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

#include "tests/support/demo_build.h"
#include "tests/support/standin_service.h"

namespace {

// The port of a loopback API base such as "http://127.0.0.1:8787/v1"; 0 for any other base.
int loopback_port(const std::string& base) {
  static const std::regex kLoopback(R"(^http://(127\.0\.0\.1|localhost):(\d{1,5})(/.*)?$)");
  std::smatch match;
  if (!std::regex_match(base, match, kLoopback)) return 0;
  return std::stoi(match[2].str());
}

int usage(const char* problem) {
  std::fprintf(stderr, "brenvo-standin: %s\nusage: brenvo-standin [--port N]\n", problem);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int port = loopback_port(BRENVO_API_BASE);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--port" || i + 1 >= argc) return usage("unknown option");
    port = std::atoi(argv[++i]);
  }
  if (port <= 0 || port > 65535) {
    return usage("the API base " BRENVO_API_BASE " is not on loopback: give --port");
  }

  // Waited for below rather than handled, so that the service stops in order.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  test::StandinService service(port);
  if (service.server().port() != port) {
    std::fprintf(stderr, "brenvo-standin: cannot listen on 127.0.0.1:%d\n", port);
    return 1;
  }
  std::fprintf(stderr, "brenvo-standin: the service's API at %s\n", service.api_base().c_str());

  if (std::filesystem::exists(BRENVO_BUILD_SECRET_KEY)) {
    auto made = test::make_demo_build(BRENVO_DEMO_BUILD_TREE, BRENVO_BUILD_SECRET_KEY);
    if (!made.ok()) {
      std::fprintf(stderr, "brenvo-standin: demo build: %s\n", made.error().chain().c_str());
      return 1;
    }
    service.serve_build(BRENVO_DEMO_BUILD_TREE);
    std::fprintf(stderr, "brenvo-standin: a demo build on the stable channel under /build\n");
  } else {
    std::fprintf(stderr, "brenvo-standin: no local build key, so no demo build\n");
  }
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fprintf(stderr, "brenvo-standin: %zu requests, %zu telemetry batches; stopping\n",
               service.server().requests().size(), service.telemetry_batches().size());
  return 0;
}
