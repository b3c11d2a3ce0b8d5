/*
 * Turns VDF text into a tree of keys with string or object values, and offers lookup and
 * comparison on it. `tokenize` checks the encoding and reduces the text to strings and braces,
 * dropping comments and bracketed tags; Parser then pairs the tokens recursively. The helpers that
 * step through the text rely on that encoding check having come first. Entries keep their order
 * and their duplicates.
 */
#include "client/vdf/vdf.h"

#include <algorithm>

#include <fmt/format.h>

#include "client/base/text.h"

namespace vdf {
namespace {

using base::Error;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A slash or bracket is not listed, so comments and tags count only at the start of a token: a//b
// is one bare word.
bool ends_bare_word(char32_t c) {
  return is_white_space(c) || c == '"' || c == '{' || c == '}';
}

// The rest of a quoted string whose opening quote is already consumed; `pos` ends past the
// closing quote. A double quote or backslash byte never occurs inside a multi-byte UTF-8
// sequence, so bytes are copied as they come.
base::Result<std::string> read_quoted(std::string_view text, std::size_t& pos) {
  std::string out;
  while (true) {
    if (pos >= text.size()) return Error("VDF: незакрытая кавычка");
    const char c = text[pos++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (pos >= text.size()) return Error("VDF: обрыв после \\");
    const std::size_t escaped = pos;
    base::next_code_point(text, pos);
    if (text[escaped] == 'n') {
      out += '\n';
    } else if (text[escaped] == 't') {
      out += '\t';
    } else {
      out.append(text.substr(escaped, pos - escaped));
    }
  }
}

// Where a bare word starting at `pos` ends: before the first white space, quote or brace.
std::size_t bare_word_end(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    std::size_t next = pos;
    // Dereferenced without a test, since `tokenize` has already refused text that is not valid
    // UTF-8.
    if (ends_bare_word(*base::next_code_point(text, next))) break;
    pos = next;
  }
  return pos;
}

class Parser {
 public:
  explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

  // The entries up to the end of the tokens (the top level) or up to the closing brace of a
  // nested object, which is consumed.
  base::Result<Value::Obj> object(bool top_level, std::size_t depth) {
    Value::Obj entries;
    while (true) {
      if (next_ == tokens_.size()) {
        if (top_level) return entries;
        return Error("VDF: нет закрывающей скобки");
      }
      // The reference stays good through the recursion below because `tokens_` is never resized.
      // Texts are moved out of the tokens, so a Parser serves for one pass only.
      Token& key = tokens_[next_++];
      if (key.kind == Token::Kind::Close) {
        if (top_level) return Error("VDF: неожиданный Close");
        return entries;
      }
      if (key.kind == Token::Kind::Open) return Error("VDF: неожиданный Open");

      // Checked before the value is taken, so a key just before a closing brace is reported by
      // name instead of swallowing the brace.
      if (next_ == tokens_.size() || tokens_[next_].kind == Token::Kind::Close) {
        return Error(fmt::format("VDF: нет значения у ключа {}", key.text));
      }
      Token& value = tokens_[next_++];
      if (value.kind == Token::Kind::Str) {
        entries.push_back({std::move(key.text), Value(std::move(value.text))});
        continue;
      }
      // Only an opening brace remains possible here. The limit bounds the recursion, so deeply
      // nested input ends in an error rather than exhausting the stack. The top level has depth 0,
      // so exactly `kMaxDepth` nested levels are accepted.
      if (depth == kMaxDepth) return Error("VDF: слишком глубокая вложенность");
      ASSIGN_OR_RETURN(Value::Obj inner, object(false, depth + 1));
      entries.push_back({std::move(key.text), Value(std::move(inner))});
    }
  }

 private:
  std::vector<Token> tokens_;
  std::size_t next_ = 0;
};

}  // namespace

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

base::Result<std::vector<Token>> tokenize(std::string_view text) {
  if (!base::is_valid_utf8(text)) return Error("VDF: текст не в UTF-8");
  std::size_t pos = text.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
  std::vector<Token> tokens;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t c = *base::next_code_point(text, pos);
    if (is_white_space(c)) continue;
    if (c == '{') {
      tokens.push_back({Token::Kind::Open, {}});
    } else if (c == '}') {
      tokens.push_back({Token::Kind::Close, {}});
    } else if (c == '"') {
      ASSIGN_OR_RETURN(std::string quoted, read_quoted(text, pos));
      tokens.push_back({Token::Kind::Str, std::move(quoted)});
    } else if (c == '/' && pos < text.size() && text[pos] == '/') {
      // A comment on the last line may lack a newline and then runs to the end of the text. A
      // single slash does not get here and begins a bare word.
      const std::size_t line_end = text.find('\n', pos);
      pos = line_end == std::string_view::npos ? text.size() : line_end + 1;
    } else if (c == '[') {
      // A conditional tag such as [$WIN32]; it carries nothing the launcher reads.
      const std::size_t close = text.find(']', pos);
      // An unclosed tag takes the rest of the text with it, without an error.
      pos = close == std::string_view::npos ? text.size() : close + 1;
    } else {
      // Scans again from `start` because `c` belongs to the word. It is no ending character, so
      // the word has at least one code point and the loop always advances.
      pos = bare_word_end(text, start);
      tokens.push_back({Token::Kind::Str, std::string(text.substr(start, pos - start))});
    }
  }
  return tokens;
}

base::Result<Value> parse(std::string_view text) {
  ASSIGN_OR_RETURN(std::vector<Token> tokens, tokenize(text));
  ASSIGN_OR_RETURN(Value::Obj root, Parser(std::move(tokens)).object(true, 0));
  return Value(std::move(root));
}

const Value* get(const Value& value, std::string_view key) {
  const Value::Obj* entries = value.as_obj();
  if (entries == nullptr) return nullptr;
  // With repeated keys the first match wins. A string value has no entries, so looking inside it
  // gives null.
  for (const Entry& entry : *entries) {
    if (base::equals_ascii_nocase(entry.key, key)) return &entry.value;
  }
  return nullptr;
}

// Accepting null lets lookups be chained, as in get(get(root, "a"), "b"), with one test at the
// end.
const Value* get(const Value* value, std::string_view key) {
  return value == nullptr ? nullptr : get(*value, key);
}

bool operator==(const Value& a, const Value& b) {
  // Equal kinds are established first, so the pointers taken from `b` below cannot be null. Unlike
  // `get`, comparison minds letter case and entry order: "A" "1" differs from "a" "1".
  if (a.data_.index() != b.data_.index()) return false;
  if (const Value::Str* text = a.as_str()) return *text == *b.as_str();
  return std::equal(
      a.as_obj()->begin(), a.as_obj()->end(), b.as_obj()->begin(), b.as_obj()->end(),
      [](const Entry& x, const Entry& y) { return x.key == y.key && x.value == y.value; });
}

}  // namespace vdf
