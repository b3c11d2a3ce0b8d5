#include "src/update.h"

namespace update {

bool updates_enabled(const app::Config& config) {
  return config.updater_public_key.find_first_not_of(" \t\r\n\v\f") != std::string::npos;
}

}  // namespace update
