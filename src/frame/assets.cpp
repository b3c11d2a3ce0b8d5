/*
 * Answers page requests from a table of Brotli-compressed files held in memory. A request path is
 * turned into a short list of candidate names, the first one found in the table is decompressed,
 * and the bytes are returned with a pointer to their table entry. The table copies nothing, so the
 * File array must outlive both it and the responses.
 */
#include "src/frame/assets.h"

#include <memory>

#include <brotli/decode.h>
#include <fmt/format.h>

namespace assets {

Table::Table(std::span<const File> files) {
  // Keys and values point into the caller's array. If a path occurs twice, emplace keeps the first
  // entry.
  for (const File& file : files) by_path_.emplace(file.path, &file);
}

const File* Table::find(std::string_view path) const {
  const auto it = by_path_.find(path);
  return it == by_path_.end() ? nullptr : it->second;
}

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

base::Error damaged(const File& file, std::string_view reason) {
  return base::Error(fmt::format("файл страницы {} повреждён: {}", file.path, reason));
}

}  // namespace

base::Result<std::string> decompress(const File& file) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return base::Error("Brotli: нет памяти");
  std::string out;
  out.reserve(file.size);
  const std::uint8_t* next_in = file.brotli.data();
  std::size_t available_in = file.brotli.size();
  std::uint8_t buffer[4096];
  while (true) {
    std::uint8_t* next_out = buffer;
    std::size_t available_out = sizeof(buffer);
    // The decoder advances next_in and lowers available_in itself, so each pass resumes where the
    // last stopped, with only the output buffer reset.
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer), sizeof(buffer) - available_out);
    // Checked on every pass, so a stream that expands too far is stopped within one 4096-byte
    // buffer of the stated size.
    if (out.size() > file.size) return damaged(file, "больше байтов, чем в таблице");
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
    // The whole stream was handed over at the start, so a call for more input means it is cut
    // short.
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) return damaged(file, "поток оборван");
    return damaged(file, BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
  }
  // Success only marks the end of the Brotli stream; bytes may still follow it.
  if (available_in != 0) return damaged(file, "лишние байты после потока");
  if (out.size() != file.size) return damaged(file, "меньше байтов, чем в таблице");
  return out;
}

base::Result<Response> serve(const Table& table, std::string_view path) {
  if (path.starts_with('/')) path.remove_prefix(1);
  const std::string name = path.empty() ? "index.html" : std::string(path);
  const File* file = nullptr;
  // For "/about" this tries "/about", "/about.html", "/about/index.html", then "/index.html". The
  // media type comes from the entry found, not from the requested path.
  for (const std::string& candidate :
       {"/" + name, "/" + name + ".html", "/" + name + "/index.html", std::string("/index.html")}) {
    if ((file = table.find(candidate)) != nullptr) break;
  }
  if (file == nullptr) return base::Error("в таблице страницы нет /index.html");
  Response response{.file = file, .body = {}};
  ASSIGN_OR_RETURN(response.body, decompress(*file));
  return response;
}

}  // namespace assets
