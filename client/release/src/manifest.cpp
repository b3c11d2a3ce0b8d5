/*
 * Turns the JSON text of a channel manifest into a checked Manifest, or into the first error met.
 * The JSON reader fills the structs through the two decode_fields overloads, and Manifest::parse
 * then checks the header values, each file entry alone, and last the entries against one another.
 * Versions, timestamps and paths have their own checkers, which keep no state and can be called
 * apart from parse. Code that receives a parsed manifest can rely on paths being relative,
 * distinct without regard to ASCII case, and free of a file that is also another file's folder.
 */
#include "client/release/src/manifest.h"

#include <array>
#include <charconv>
#include <unordered_set>

#include <fmt/format.h>

#include "client/base/text.h"

namespace release::manifest {

using base::Error;
using base::Result;

constexpr std::string_view kProduct = "brenvo-cs16";
constexpr std::uint32_t kFormat = 1;
constexpr std::size_t kMaxPathBytes = 240;

bool FileEntry::is_user_file() const {
  // The path test makes this one file the player's even when a manifest leaves out the `user`
  // flag, so dropping the flag can't expose it to an overwrite.
  return user || base::equals_ascii_nocase(path, "cstrike/settings.scr");
}

// A missing `user` leaves the struct's default of false, while a missing path, size or sha256
// fails the decoding. Since unknown members are refused, a new manifest field has to be added here
// before a manifest may carry it.
void decode_fields(base::json::ObjectReader& r, FileEntry& e) {
  r.reject_unknown()
      .required("path", e.path)
      .required("size", e.size)
      .required("sha256", e.sha256)
      .optional("user", e.user);
}

void decode_fields(base::json::ObjectReader& r, Manifest& m) {
  r.reject_unknown()
      .required("format", m.format)
      .required("product", m.product)
      .required("version", m.version)
      .required("channel", m.channel)
      .required("serial", m.serial)
      .required("published_at", m.published_at)
      .required("min_launcher", m.min_launcher)
      .optional("mandatory", m.mandatory)
      .required("files", m.files);
}

// Splits at dots and needs at least one digit in each group, so an empty text, "1..2" and "1." all
// fail on an empty group. Leading zeros are accepted: "1.02" gives {1, 2}.
Result<Version> parse_version(std::string_view text) {
  auto invalid = [&] {
    return Error(fmt::format("версия {}: нужны числа через точку, например 1.0.0", text));
  };
  Version groups;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view group = text.substr(start, dot == text.npos ? text.npos : dot - start);
    if (group.empty()) return invalid();
    std::uint64_t value = 0;
    for (char c : group) {
      if (c < '0' || c > '9') return invalid();
    }
    // The loop above has left digits alone, so what can still fail here is a group too large for
    // 64 bits, which is refused instead of wrapping.
    auto [end, ec] = std::from_chars(group.data(), group.data() + group.size(), value);
    if (ec != std::errc() || end != group.data() + group.size()) return invalid();
    groups.push_back(value);
    if (dot == text.npos) break;
    start = dot + 1;
  }
  return groups;
}

std::strong_ordering compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t x = i < a.size() ? a[i] : 0;
    const std::uint64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x <=> y;
  }
  return std::strong_ordering::equal;
}

Result<void> check_timestamp(std::string_view t) {
  const Error format("timestamp format is invalid");
  const Error digit("bad character where digit is expected");
  const Error range("numeric component is out of range");

  // The length test must come first: the fixed positions read below go up to t[19], which exists
  // only in a text of 20 bytes or more.
  if (t.size() < 20 || t[10] != 'T' || !(t.ends_with("Z") || t.ends_with("+00:00"))) return format;
  if (t[4] != '-' || t[7] != '-' || t[13] != ':' || t[16] != ':') return format;

  auto number = [&](std::size_t from, std::size_t count, unsigned& out) {
    out = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (t[i] < '0' || t[i] > '9') return false;
      out = out * 10 + unsigned(t[i] - '0');
    }
    return true;
  };
  unsigned year, month, day, hour, minute, second;
  if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
      !number(14, 2, minute) || !number(17, 2, second)) {
    return digit;
  }
  // Second 60 is let through for leap seconds. The range checks run after all six numbers have
  // been read, so a bad digit anywhere in them is reported before a value out of range.
  if (year < 1970 || hour > 23 || minute > 59 || second > 60) return range;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static constexpr std::array<unsigned, 12> kDays = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return range;
  // February gets its extra day from the leap rule: 2024-02-29 passes, while 2100-02-29 fails
  // because 2100 divides by 100 but not by 400. The month check above keeps the table index within
  // 0 to 11.
  const unsigned days_in_month = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
  if (day < 1 || day > days_in_month) return range;

  // With a fraction the length varies, so the zone is recognised by its distance from the end. In
  // "2024-05-01T10:20:30.25Z" the digits at 20 and 21 are passed over and the Z at 22, the last
  // index, ends the loop.
  if (t[19] == '.') {
    for (std::size_t i = 20; i < t.size(); ++i) {
      const char c = t[i];
      if (c >= '0' && c <= '9') continue;
      if (c == 'Z' && i == t.size() - 1) break;
      if (c == '+' && i == t.size() - 6 && t.ends_with("+00:00")) break;
      return digit;
    }
    return base::ok();
  }
  // Without a fraction the zone must follow the seconds directly, which fixes the length at 19 + 1
  // or 19 + 6. Extra characters between the two end here as a format error.
  if ((t.size() == 20 && t.ends_with("Z")) || (t.size() == 25 && t.ends_with("+00:00"))) {
    return base::ok();
  }
  return format;
}

namespace {

constexpr std::array<std::string_view, 22> kDeviceNames = {
    "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
    "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};

// Checks one name between slashes against Windows rules. Windows drops trailing spaces and dots,
// so "a.txt." would land on the same file as "a.txt" while counting as a different path in the
// manifest.
bool is_valid_component(std::string_view c) {
  if (c.empty() || c == "." || c == "..") return false;
  if (c.back() == ' ' || c.back() == '.') return false;
  std::size_t pos = 0;
  while (pos < c.size()) {
    auto cp = base::next_code_point(c, pos);
    // Manifest texts come out of the JSON reader as valid UTF-8; anything else is refused too.
    if (!cp) return false;
    // Refuses the control characters, including DEL and the range 0x80 to 0x9F, which is why the
    // name is walked by code point and not by byte.
    if (*cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return false;
    if (std::u32string_view(U"\\:*?\"<>|").find(*cp) != std::u32string_view::npos) return false;
  }
  // Windows reserves device names whatever the extension, so the part before the first dot is
  // compared: "NUL.tar.gz" gives "nul" and is refused, "console.txt" gives "console" and passes.
  const std::string stem = base::ascii_lower(c.substr(0, c.find('.')));
  for (auto device : kDeviceNames) {
    if (stem == device) return false;
  }
  return true;
}

}  // namespace

// A leading, trailing or doubled slash yields an empty component, which is_valid_component
// refuses; that also rules out absolute paths. The limit counts UTF-8 bytes, so a Cyrillic name
// uses it up twice as fast as a Latin one.
bool is_valid_path(std::string_view path) {
  if (path.empty() || path.size() > kMaxPathBytes) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (!is_valid_component(path.substr(start, slash == path.npos ? path.npos : slash - start))) {
      return false;
    }
    if (slash == path.npos) return true;
    start = slash + 1;
  }
}

Result<Manifest> Manifest::parse(std::string_view text) {
  auto decoded = base::json::parse_as<Manifest>(text);
  if (!decoded) return Error("манифест: неверный JSON", std::move(decoded).error());
  Manifest m = std::move(decoded).value();

  if (m.format != kFormat) {
    return Error(
        fmt::format("манифест: формат {} не поддерживается (нужен {})", m.format, kFormat));
  }
  if (m.product != kProduct) {
    return Error(fmt::format("манифест: продукт {}, а не {}", m.product, kProduct));
  }
  // The parsed groups are dropped and the manifest keeps the text. The check means a later
  // parse_version on either field of this manifest will succeed.
  if (auto v = parse_version(m.version); !v) {
    return Error("манифест: version", std::move(v).error());
  }
  if (auto v = parse_version(m.min_launcher); !v) {
    return Error("манифест: min_launcher", std::move(v).error());
  }
  if (m.channel != "beta" && m.channel != "stable") {
    return Error(fmt::format("манифест: канал {}, нужен beta или stable", m.channel));
  }
  if (auto t = check_timestamp(m.published_at); !t) {
    return Error("манифест: published_at", std::move(t).error());
  }

  // Holds each path in lower case because "Maps/a.bsp" and "maps/A.bsp" are one file on a file
  // system that ignores case. Only ASCII letters are folded.
  std::unordered_set<std::string> lowered;
  lowered.reserve(m.files.size());
  for (const FileEntry& f : m.files) {
    if (!is_valid_path(f.path)) {
      return Error(fmt::format("недопустимый путь в манифесте: {}", f.path));
    }
    if (!lowered.insert(base::ascii_lower(f.path)).second) {
      return Error(fmt::format("манифест: путь {} повторяется", f.path));
    }
    if (!base::is_lower_hex(f.sha256, 64)) {
      return Error(fmt::format("манифест: у {} неверный sha256", f.path));
    }
  }
  // Needs a second pass, since the file that blocks a folder may be listed after the files inside
  // it. For "a/b/c.txt" the prefixes "a" and "a/b" are looked up; if either is itself a listed
  // file, the two could not exist together on disk.
  for (const FileEntry& f : m.files) {
    const std::string lower = base::ascii_lower(f.path);
    for (std::size_t slash = lower.find('/'); slash != lower.npos;
         slash = lower.find('/', slash + 1)) {
      const std::string prefix = lower.substr(0, slash);
      if (lowered.contains(prefix)) {
        return Error(fmt::format("манифест: {} лежит внутри файла {}", f.path, prefix));
      }
    }
  }
  return m;
}

}  // namespace release::manifest
