#pragma once

// The command registry: the one road from the page (or any frame) into the back end.
//
// A call is a command name and one JSON object of arguments. Sync commands run on the thread
// that delivers the call and answer before invoke() returns; async commands run as tasks on the
// runtime and answer when they finish. Arguments are decoded inside the command, in the order
// it lists them, through Args::get.
//
//   registry.add_sync("get_settings", [&settings](const commands::Args&) -> Result<Value> {...});
//   registry.add_async("build_run", [services](commands::Args args) -> asio::awaitable<...> {
//     CO_ASSIGN_OR_RETURN(auto job, args.get<client_build::Job>("job"));
//     ...
//   });

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "client/base/json.h"
#include "client/base/result.h"
#include "src/runtime/asio.h"

namespace runtime {
class Runtime;
}

namespace commands {

using base::json::Value;

// What a call answers: the result, or the failure value the page's call is rejected with (a
// JSON string, or null for the few failures that carry no text).
struct Answer {
  bool ok = false;
  Value value;
};

// Receives the answer of one call, exactly once. Async commands answer from a worker thread.
using Reply = std::function<void(Answer)>;

// A failure that reaches the page as null instead of a text.
extern const base::ErrorKind kNullFailure;
inline base::Error null_failure(base::Error error) {
  return std::move(error).with_kind(kNullFailure);
}

namespace detail {
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
}  // namespace detail

// The arguments of one call. get<T>(key) decodes one argument with the strict reader:
//   text                    std::string                   key required
//   text or null            std::optional<std::string>    absent and null alike give none
//   bool                    bool                          key required
//   list of texts           std::vector<std::string>      key required
//   unsigned 32-bit or null std::optional<std::uint32_t>
//   any JSON or null        std::optional<Value>
//   record                  a type with decode_fields      key required
//   enumeration             a type with enum_texts         key required
// Keys that the command does not ask for are ignored.
class Args {
 public:
  Args(std::string command, Value values)
      : command_(std::move(command)), values_(std::move(values)) {}

  const std::string& command() const { return command_; }

  template <class T>
  base::Result<T> get(std::string_view key) const {
    const Value* value = find(key);
    if constexpr (detail::IsOptional<T>::value) {
      if (value == nullptr || value->is_null()) return T{};
    } else {
      if (value == nullptr) {
        return invalid(key, fmt::format("command {} missing required key {}", command_, key));
      }
    }
    T out{};
    if (auto read = base::json::read(*value, out, base::json::Path{}); !read) {
      return invalid(key, read.error().chain());
    }
    return out;
  }

 private:
  const Value* find(std::string_view key) const;
  base::Error invalid(std::string_view key, std::string_view reason) const;

  std::string command_;
  Value values_;
};

using SyncCommand = std::function<base::Result<Value>(const Args&)>;
using AsyncCommand = std::function<asio::awaitable<base::Result<Value>>(Args)>;

class Registry {
 public:
  explicit Registry(runtime::Runtime& runtime) : runtime_(runtime) {}
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // Commands are added while the application is built, before the first call; the set is
  // fixed from then on. A name is added once.
  void add_sync(std::string name, SyncCommand command);
  void add_async(std::string name, AsyncCommand command);

  // Dispatches one call by its exact name. Answers false for a name that is no command; the
  // call has then been answered with the failure "Command {} not found". Callable from any
  // thread once the commands are added.
  bool invoke(std::string_view name, Value args, Reply reply) const;

  // The names of the commands, in byte order.
  std::vector<std::string> names() const;

 private:
  using Command = std::variant<SyncCommand, AsyncCommand>;
  static asio::awaitable<void> run_async(const AsyncCommand& command, Args args, Reply reply);

  runtime::Runtime& runtime_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace commands
