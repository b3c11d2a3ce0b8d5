#pragma once

#include <string_view>

namespace embed {

// The media type a file of the page is served with: by its extension for documents, scripts
// and style sheets, by its content for fonts and images.
std::string_view media_type(std::string_view path, std::string_view content);

}  // namespace embed
