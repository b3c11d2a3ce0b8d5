// brenvo-embed-assets: writes a C++ source that carries files in the program.
//
//   brenvo-embed-assets --output FILE --include HEADER
//       [--files FUNCTION FOLDER]   every file under FOLDER as a table of assets::File, each
//                                   compressed as one Brotli stream, keyed "/<path in FOLDER>"
//       [--text FUNCTION FILE]      the file's text without surrounding white space, as a
//                                   std::string_view
//       [--bytes FUNCTION FILE]     the file's bytes as they are, as a std::span of bytes
//
// Each FUNCTION is a qualified name that HEADER declares; the source defines it.

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <brotli/encode.h>

#include "tools/embed_assets/media_type.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "brenvo-embed-assets: %s\n", message.c_str());
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string compress(const std::string& data, std::string_view media_type) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
  std::size_t size = out.size();
  const BrotliEncoderMode mode = media_type.starts_with("font/")   ? BROTLI_MODE_FONT
                                 : media_type.starts_with("text/") ? BROTLI_MODE_TEXT
                                                                   : BROTLI_MODE_GENERIC;
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             out.data())) {
    fail("Brotli could not compress a file");
  }
  return std::string(reinterpret_cast<const char*>(out.data()), size);
}

// A C++ string literal of any bytes: letters, digits and a few harmless marks as they are,
// everything else as a three-digit octal escape, which cannot swallow the character after it.
std::string literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t line = 0;
  for (unsigned char c : bytes) {
    if (std::isalnum(c) != 0 || c == ' ' || c == '-' || c == '_' || c == '.' || c == '/') {
      out.push_back(static_cast<char>(c));
      line += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\%03o", c);
      out += escape;
      line += 4;
    }
    if (line >= 96) {
      out += "\"\n\"";
      line = 0;
    }
  }
  return out + "\"";
}

struct Text {
  std::string function;
  fs::path file;
};
struct Bytes {
  std::string function;
  fs::path file;
};
struct Files {
  std::string function;
  fs::path folder;
};

void write_files(std::ostream& out, const Files& files, int& counter) {
  if (!fs::is_directory(files.folder)) fail(files.folder.string() + " is not a folder");
  std::vector<fs::path> paths;
  for (const auto& entry : fs::recursive_directory_iterator(files.folder)) {
    if (entry.is_regular_file()) paths.push_back(entry.path());
  }
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) fail(files.folder.string() + " holds no files");

  std::ostringstream table;
  for (const auto& path : paths) {
    const std::string key = "/" + fs::relative(path, files.folder).generic_string();
    const std::string data = read_file(path);
    const std::string_view type = embed::media_type(key, data);
    const std::string stream = compress(data, type);
    const std::string name = "kStream" + std::to_string(counter++);
    // A string literal keeps the source small; its closing NUL is not part of the stream.
    out << "const char " << name << "[] =\n" << literal(stream) << ";\n\n";
    table << "      {" << literal(key) << ", " << literal(type)
          << ", {reinterpret_cast<const std::uint8_t*>(" << name << "), " << stream.size() << "}, "
          << data.size() << "},\n";
  }
  out << "}  // namespace\n\n"
      << "std::span<const assets::File> " << files.function << "() {\n"
      << "  static const assets::File files[] = {\n"
      << table.str() << "  };\n  return files;\n}\n\nnamespace {\n\n";
}

void write_text(std::ostream& out, const Text& text) {
  std::string content = read_file(text.file);
  const auto first = content.find_first_not_of(" \t\r\n");
  const auto last = content.find_last_not_of(" \t\r\n");
  content = first == std::string::npos ? "" : content.substr(first, last - first + 1);
  out << "}  // namespace\n\n"
      << "std::string_view " << text.function << "() {\n"
      << "  static constexpr std::string_view text(" << literal(content) << ", " << content.size()
      << ");\n  return text;\n}\n\nnamespace {\n\n";
}

void write_bytes(std::ostream& out, const Bytes& bytes) {
  const std::string content = read_file(bytes.file);
  out << "}  // namespace\n\n"
      << "std::span<const std::uint8_t> " << bytes.function << "() {\n"
      << "  static const char bytes[] =\n"
      << literal(content) << ";\n"
      << "  return {reinterpret_cast<const std::uint8_t*>(bytes), " << content.size()
      << "};\n}\n\nnamespace {\n\n";
}

}  // namespace

int main(int argc, char** argv) {
  fs::path output;
  std::string include;
  std::vector<Files> files;
  std::vector<Text> texts;
  std::vector<Bytes> blobs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    const auto value = [&](int index) -> std::string {
      if (index >= argc) fail(std::string(option) + " needs a value");
      return argv[index];
    };
    if (option == "--output") {
      output = value(++i);
    } else if (option == "--include") {
      include = value(++i);
    } else if (option == "--files") {
      files.push_back({value(i + 1), value(i + 2)});
      i += 2;
    } else if (option == "--text") {
      texts.push_back({value(i + 1), value(i + 2)});
      i += 2;
    } else if (option == "--bytes") {
      blobs.push_back({value(i + 1), value(i + 2)});
      i += 2;
    } else {
      fail("unknown option " + std::string(option));
    }
  }
  if (output.empty() || include.empty()) fail("--output and --include are needed");

  std::ostringstream out;
  out << "// Written by brenvo-embed-assets at build time; do not edit.\n\n"
      << "#include \"" << include << "\"\n\n#include <cstdint>\n#include <span>\n"
      << "#include <string_view>\n\nnamespace {\n\n";
  int counter = 0;
  for (const auto& f : files) write_files(out, f, counter);
  for (const auto& t : texts) write_text(out, t);
  for (const auto& b : blobs) write_bytes(out, b);
  out << "}  // namespace\n";

  // Written beside and renamed, so a failed run leaves no half source behind.
  const fs::path temp = output.string() + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) fail("cannot write " + temp.string());
  }
  fs::rename(temp, output);
  return 0;
}
