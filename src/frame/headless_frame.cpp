/*
 * Turns lines of JSON into command calls and writes answers and events back as lines on one
 * stream. serve() reads on its caller's thread and hands each call to the registry; answers may
 * come later and in another order, so each carries its call's id. LineWriter's mutex keeps lines
 * whole, and Pending holds serve() back until the last answer is out. The option functions turn
 * the command line into the configuration to start with.
 */
#include "src/frame/headless_frame.h"

#include <condition_variable>

#include <fmt/format.h>

#include "client/base/text.h"
#include "client/release/src/fsutil.h"

namespace frame {

using base::json::Value;

void LineWriter::write(const Value& line) {
  // Texts of the back end are UTF-8; replacing keeps a stray byte from ending the frame.
  std::string text = line.dump(-1, ' ', false, Value::error_handler_t::replace);
  // The text is built before the lock is taken, so threads wait for each other only while text,
  // newline and flush go out as one piece.
  base::MutexLock lock(mutex_);
  *out_ << text << '\n' << std::flush;
}

base::Result<void> LineWriter::emit(std::string_view event, const Value& payload) {
  Value line = Value::object();
  line["event"] = event;
  line["payload"] = payload;
  write(line);
  return base::ok();
}

namespace {

struct Call {
  Value id;
  std::string cmd;
  Value args = Value::object();
};

// The type checks run only once the fields were read. A call with "id": "7" is refused because its
// id is a string; one without args keeps the empty object.
void decode_fields(base::json::ObjectReader& r, Call& call) {
  r.required("id", call.id).required("cmd", call.cmd).optional("args", call.args);
  if (r.failed()) return;
  if (!call.id.is_number()) r.fail(base::Error("`id` must be a number"));
  if (!call.args.is_object()) r.fail(base::Error("`args` must be an object"));
}

// Counts the calls that have not been answered yet.
class Pending {
 public:
  void add() {
    base::MutexLock lock(mutex_);
    ++count_;
  }
  // Notifies with the mutex still held, so wait_idle() cannot return, and serve() cannot destroy
  // this object, while notify_all() is running.
  void done() {
    base::MutexLock lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    base::MutexLock lock(mutex_);
    while (count_ != 0) idle_.wait(mutex_);
  }

 private:
  base::Mutex mutex_;
  std::condition_variable_any idle_;
  std::size_t count_ GUARDED_BY(mutex_) = 0;
};

enum class LineRead { line, too_long, end };

// The next line without its "\n". Of a line longer than kMaxCallLine nothing is kept: the rest
// is read past, so an endless line never fills memory.
LineRead read_line(std::istream& in, std::string& line) {
  using Traits = std::istream::traits_type;
  line.clear();
  std::streambuf& input = *in.rdbuf();
  Traits::int_type c = input.sbumpc();
  if (Traits::eq_int_type(c, Traits::eof())) return LineRead::end;
  bool too_long = false;
  for (; !Traits::eq_int_type(c, Traits::eof()) && c != '\n'; c = input.sbumpc()) {
    if (too_long) continue;
    // Checked before the byte is added: a line of exactly 1048576 bytes passes, and one byte more
    // makes it too long.
    if (line.size() == kMaxCallLine) {
      too_long = true;
      line.clear();
      line.shrink_to_fit();
      continue;
    }
    line.push_back(Traits::to_char_type(c));
  }
  return too_long ? LineRead::too_long : LineRead::line;
}

// The id is null even when the line held a usable one, because a failed parse gives back only an
// error.
void answer_malformed(LineWriter& out, std::string_view reason) {
  Value answer = Value::object();
  answer["id"] = nullptr;
  answer["err"] = fmt::format("malformed call: {}", reason);
  out.write(answer);
}

}  // namespace

void serve(const commands::Registry& registry, std::istream& in, LineWriter& out) {
  Pending pending;
  std::string line;
  for (LineRead read; (read = read_line(in, line)) != LineRead::end;) {
    if (read == LineRead::too_long) {
      answer_malformed(out, fmt::format("line longer than {} bytes", kMaxCallLine));
      continue;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (base::trim_ascii_space(line).empty()) continue;
    auto call = base::json::parse_as<Call>(line);
    if (!call) {
      answer_malformed(out, call.error().chain());
      continue;
    }
    // Counted before invoke(), because the answer may arrive before invoke() returns and done()
    // must not take the count below zero.
    pending.add();
    // The callback refers to the local `pending`, which stays valid because wait_idle() blocks
    // below. Each call must be answered exactly once: without an answer serve() never returns.
    registry.invoke(call->cmd, std::move(call->args),
                    [&out, &pending, id = std::move(call->id)](commands::Answer answer) {
                      Value reply = Value::object();
                      reply["id"] = id;
                      reply[answer.ok ? "ok" : "err"] = std::move(answer.value);
                      // Written before done(), so that wait_idle() returns only after the last
                      // reply went out.
                      out.write(reply);
                      pending.done();
                    });
  }
  pending.wait_idle();
}

// Each option takes the next argument as its value, whatever it looks like: --api-base --build-key
// sets the base to "--build-key". A repeated option keeps its last value. `args` must not include
// the program's name.
base::Result<HeadlessOptions> parse_options(const std::vector<std::string_view>& args) {
  HeadlessOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view name = args[i];
    if (name != "--api-base" && name != "--build-key" && name != "--updater-key" &&
        name != "--pick-folder") {
      return base::Error(fmt::format("unknown option {}", name));
    }
    if (i + 1 >= args.size()) return base::Error(fmt::format("{} needs a value", name));
    const std::string value(args[++i]);
    if (name == "--api-base") {
      options.api_base = value;
    } else if (name == "--build-key") {
      options.build_key_file = value;
    } else if (name == "--pick-folder") {
      options.pick_folder = value;
    } else {
      options.updater_key_file = value;
    }
  }
  return options;
}

namespace {

base::Result<std::string> read_key(const std::filesystem::path& file) {
  ASSIGN_OR_RETURN(std::string text, release::fsutil::read_file(file));
  return std::string(base::trim_ascii_space(text));
}

}  // namespace

// Options not given leave `config` as it came. A key file that cannot be read fails the whole
// call, so no half-changed configuration gets out.
base::Result<app::Config> apply_options(app::Config config, const HeadlessOptions& options) {
  if (options.api_base) config.api_base = app::trim_api_base(*options.api_base);
  if (options.build_key_file) {
    ASSIGN_OR_RETURN(config.build_public_key, read_key(*options.build_key_file));
  }
  if (options.updater_key_file) {
    ASSIGN_OR_RETURN(config.updater_public_key, read_key(*options.updater_key_file));
  }
  return config;
}

base::Result<std::optional<std::filesystem::path>> HeadlessFolderDialog::choose_folder(
    std::string_view title) {
  if (!answer_) {
    return base::Error(
        fmt::format("no window for the folder dialog \"{}\": start brenvo-headless with "
                    "--pick-folder FOLDER",
                    title));
  }
  return answer_;
}

}  // namespace frame
