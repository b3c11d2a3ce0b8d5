/*
 * Turns a failure into the single text the page shows; page_error wraps that text as a fresh
 * error.
 */
#include "src/game_build/error_text.h"

#include "client/release/src/apply.h"

namespace client_build {

std::string error_text(const base::Error& error) {
  if (auto own = release::update::UpdateError::find(error)) return own->text;
  return error.chain();
}

base::Error page_error(const base::Error& error) {
  return base::Error(error_text(error));
}

}  // namespace client_build
