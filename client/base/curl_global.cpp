/*
 * Runs libcurl's global initialisation through a once_flag, so concurrent first callers wait until
 * it has finished.
 */
#include "client/base/curl_global.h"

#include <mutex>

#include <curl/curl.h>

namespace base {

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace base
