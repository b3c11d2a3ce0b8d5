/*
 * Finds a command by name, runs it and turns its result, error or escaped exception into one
 * Answer. Sync commands finish inside invoke(), while async ones continue in a task driven by
 * run_async(). On both paths the reply is called after the try block, so an exception thrown by
 * the reply itself is not mistaken for a failure of the command and answered twice.
 */
#include "src/shell/commands.h"

#include <cassert>
#include <exception>

#include <fmt/format.h>

#include "client/base/log.h"
#include "src/runtime/runtime.h"

namespace commands {

const base::ErrorKind kNullFailure{"null failure"};

const Value* Args::find(std::string_view key) const {
  // Arguments that are not an object, such as null, count as having no keys: optional ones read as
  // none and required ones fail.
  if (!values_.is_object()) return nullptr;
  for (const auto& [k, v] : values_.get_ref<const Value::object_t&>()) {
    if (k == key) return &v;
  }
  return nullptr;
}

base::Error Args::invalid(std::string_view key, std::string_view reason) const {
  return base::Error(fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason));
}

void Registry::add_sync(std::string name, SyncCommand command) {
  // The insertion stands outside assert(), because NDEBUG removes the asserted expression as well.
  [[maybe_unused]] bool added = commands_.emplace(std::move(name), std::move(command)).second;
  assert(added && "a command name is registered once");
}

void Registry::add_async(std::string name, AsyncCommand command) {
  [[maybe_unused]] bool added = commands_.emplace(std::move(name), std::move(command)).second;
  assert(added && "a command name is registered once");
}

namespace {

// The result, or the error's text with its causes (null for kNullFailure).
Answer to_answer(base::Result<Value> outcome) {
  if (outcome.ok()) return Answer{true, std::move(outcome).value()};
  const base::Error& error = outcome.error();
  // Tested before the text is built, since this kind must reach the page as null whatever message
  // it carries.
  if (error.is(kNullFailure)) return Answer{false, Value(nullptr)};
  return Answer{false, Value(error.chain())};
}

// No exception crosses a command: one that escapes is a fault, still answered with its text
// so the caller is not left waiting.
Answer escaped_answer(std::string_view command, std::exception_ptr error) {
  std::string what = "unknown exception";
  try {
    // Rethrowing is the way to get at the exception's type; one not derived from std::exception
    // keeps the default text.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  base::log("commands", "{} ended with an exception: {}", command, what);
  return Answer{false, Value(what)};
}

}  // namespace

asio::awaitable<void> Registry::run_async(const AsyncCommand& command, Args args, Reply reply) {
  // Copied first because args is moved into the command, and the catch block still needs the name.
  const std::string name = args.command();
  std::optional<Answer> answer;
  try {
    answer = to_answer(co_await command(std::move(args)));
  } catch (...) {
    answer = escaped_answer(name, std::current_exception());
  }
  reply(std::move(*answer));
}

bool Registry::invoke(std::string_view name, Value args, Reply reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(Answer{false, Value(fmt::format("Command {} not found", name))});
    return false;
  }
  if (const auto* sync = std::get_if<SyncCommand>(&it->second)) {
    Answer answer;
    try {
      answer = to_answer((*sync)(Args(it->first, std::move(args))));
    } catch (...) {
      answer = escaped_answer(name, std::current_exception());
    }
    reply(std::move(answer));
    return true;
  }
  // The task holds a reference to the command inside the map, so the registry and this entry must
  // outlive it. The arguments and the reply are moved into the task.
  runtime_.spawn(run_async(std::get<AsyncCommand>(it->second), Args(it->first, std::move(args)),
                           std::move(reply)));
  return true;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  out.reserve(commands_.size());
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

}  // namespace commands
