// brenvo-standin: the local stand-in of the community service (test::StandinService), for
// trying the launcher on one machine (tools/demo.sh starts it). It listens on loopback at the
// port of the compiled-in API base, or on the one given, until it is interrupted.
//
//   brenvo-standin [--port N]

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <string_view>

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
  int signal_number = 0;
  sigwait(&stop, &signal_number);
  std::fprintf(stderr, "brenvo-standin: %zu requests, %zu telemetry batches; stopping\n",
               service.server().requests().size(), service.telemetry_batches().size());
  return 0;
}
