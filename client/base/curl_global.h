#pragma once

namespace base {

// libcurl's process-wide set-up, done once however many clients and threads ask for it. Every
// user of libcurl calls it before making its first handle.
void init_curl();

}  // namespace base
