#pragma once

#include <string>

#include "tests/support/spawn.h"

namespace test {

// A private X server (Xvfb) for tests that open windows. It takes a free display number of its
// own choosing, so tests may run side by side, and it ends with the object.
class VirtualDisplay {
 public:
  VirtualDisplay(int width, int height);
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  // The value for DISPLAY (":N"); empty when the server did not start (the test has failed).
  const std::string& name() const { return name_; }

 private:
  Daemon daemon_;
  std::string name_;
};

}  // namespace test
