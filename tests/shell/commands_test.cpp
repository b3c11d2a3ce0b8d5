/*
 * Drives the command registry from a call by name with JSON arguments to the one answer that comes
 * back through a reply callback. The fixture registers small commands that decode their arguments
 * and echo them, plus a few that fail, throw or wait. A table of calls then fixes the exact answer
 * text for each case. Sync and async commands share one path: invoke() gets the name, the parsed
 * arguments and a callback from Answers, which gathers the replies under a lock. Two further tests
 * cover refused names and the order in which answers arrive.
 */
#include "src/shell/commands.h"

#include <condition_variable>
#include <mutex>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "src/runtime/notifier.h"
#include "src/runtime/runtime.h"

namespace {

using base::Result;
using base::json::Value;
using commands::Answer;
using commands::Args;

enum class Job { install, update, repair, uninstall };
// The order matters: the refusal text for a value outside the set lists the names as they stand
// here, from "install" to "uninstall".
constexpr base::json::EnumText<Job> kJobs[] = {{Job::install, "install"},
                                               {Job::update, "update"},
                                               {Job::repair, "repair"},
                                               {Job::uninstall, "uninstall"}};
// The unnamed parameter only picks the overload by its type; its value is not read.
std::span<const base::json::EnumText<Job>> enum_texts(Job) {
  return kJobs;
}

struct Favorite {
  std::string id, hostname, address;
};
// Members are read in this order and the first one missing is the one reported: {"id":"1"} lacks
// both hostname and address, and the error names only `hostname`. Members not listed here, such as
// "x", are ignored.
void decode_fields(base::json::ObjectReader& r, Favorite& f) {
  r.required("id", f.id).required("hostname", f.hostname).required("address", f.address);
}

// Collects answers in the order they arrive, from any thread.
class Answers {
 public:
  // The label is captured by value because the reply may run after the caller's string is gone.
  // The callback also holds `this`, so an Answers object has to outlive every reply it has handed
  // out that may still be called.
  commands::Reply reply_for(std::string label) {
    return [this, label](Answer answer) {
      // Notifying while the lock is held keeps a woken waiter inside wait() until this callback
      // lets go of the mutex. call() depends on that, as it destroys its Answers soon after
      // wait_for returns.
      std::lock_guard lock(mutex_);
      got_.emplace_back(label, std::move(answer));
      arrived_.notify_all();
    };
  }
  // Blocks with no time limit until at least `count` answers are in, so a command that never
  // replies hangs the test instead of failing it. The result is a copy, made under the lock, and
  // later arrivals do not change it.
  std::vector<std::pair<std::string, Answer>> wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return got_.size() >= count; });
    return got_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::pair<std::string, Answer>> got_;
};

class RegistryTest : public testing::Test {
 protected:
  RegistryTest() {
    // Wraps a decoding function as a command handler that returns its result unchanged, so an
    // early return from ASSIGN_OR_RETURN becomes the command's failure.
    auto echo = [](auto decode) {
      return [decode](const Args& args) -> Result<Value> { return decode(args); };
    };
    registry_.add_sync("take_text", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(std::string id, a.get<std::string>("id"));
                         return Value(id);
                       }));
    // An absent key and an explicit null both decode to an empty optional and answer null; a value
    // of the wrong type is still an error.
    registry_.add_sync("take_optional", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(auto password,
                                          a.get<std::optional<std::string>>("password"));
                         return password ? Value(*password) : Value(nullptr);
                       }));
    registry_.add_sync("take_bool", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(bool on, a.get<bool>("on"));
                         return Value(on);
                       }));
    registry_.add_sync("take_list", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(auto ids, a.get<std::vector<std::string>>("ids"));
                         return Value(ids);
                       }));
    registry_.add_sync("take_u32", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(auto offset,
                                          a.get<std::optional<std::uint32_t>>("offset"));
                         return offset ? Value(*offset) : Value(nullptr);
                       }));
    // Answers the text "none" for an empty optional, so an absent or null body can be told from a
    // body that was passed through as it came.
    registry_.add_sync("take_any", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(auto body, a.get<std::optional<Value>>("body"));
                         return body ? *body : Value("none");
                       }));
    registry_.add_sync("take_job", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(Job job, a.get<Job>("job"));
                         return Value(base::json::enum_text(job));
                       }));
    registry_.add_sync("take_record", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(Favorite f, a.get<Favorite>("favorite"));
                         return Value(f.id + "|" + f.hostname + "|" + f.address);
                       }));
    // Decodes strictly in order and stops at the first error. With {"second":"yes"} both arguments
    // are bad, yet only the missing `first` is reported.
    registry_.add_sync("take_two", echo([](const Args& a) -> Result<Value> {
                         ASSIGN_OR_RETURN(std::string first, a.get<std::string>("first"));
                         ASSIGN_OR_RETURN(bool second, a.get<bool>("second"));
                         return Value(first + (second ? "+" : "-"));
                       }));
    // The error has a text, but null_failure keeps it from the caller: the answer is a failure
    // whose value is null.
    registry_.add_sync("fail_without_text", [](const Args&) -> Result<Value> {
      return commands::null_failure(base::Error("клиент не создан"));
    });
    // Each context() goes in front of what is there already, so the one added last is read first:
    // "ответ API: API: сеть: таймаут".
    registry_.add_sync("fail_with_cause", [](const Args&) -> Result<Value> {
      return base::Error("сеть: таймаут").context("API").context("ответ API");
    });
    // The co_return after the throw is never reached but has to stay: it makes the lambda a
    // coroutine. Without it the exception would leave a plain function at the call, not the
    // awaited task.
    registry_.add_async("async_throws", [](Args) -> asio::awaitable<Result<Value>> {
      throw std::runtime_error("a fault");
      co_return Value(nullptr);
    });
    // Args is taken by value so that the coroutine frame owns the arguments, since its body may
    // run after invoke() has returned.
    registry_.add_async("async_play", [](Args args) -> asio::awaitable<Result<Value>> {
      CO_ASSIGN_OR_RETURN(std::string id, args.get<std::string>("id"));
      CO_ASSIGN_OR_RETURN(auto expected, args.get<std::optional<std::string>>("expectedAddress"));
      if (expected) co_return base::Error("server_changed");
      co_return Value("build:" + id);
    });
    // Holds its answer back until a test calls release_.notify_one(), which lets the test decide
    // when the late reply comes.
    registry_.add_async("async_wait", [this](Args) -> asio::awaitable<Result<Value>> {
      co_await release_.wait();
      co_return Value("late");
    });
  }

  // Makes one call and blocks for its answer, so sync and async commands can be checked in the
  // same way. args_json must be valid JSON, because the parse result is dereferenced without a
  // check.
  Answer call(std::string_view name, std::string_view args_json) {
    Answers answers;
    registry_.invoke(name, *base::json::parse(args_json), answers.reply_for(""));
    return answers.wait_for(1)[0].second;
  }

  // Members are built from top to bottom and destroyed in reverse. registry_ is constructed from
  // runtime_, so runtime_ has to stay above it.
  runtime::Runtime runtime_{runtime::Runtime::Options{.workers = 2, .blocking_threads = 1}};
  runtime::Notifier release_;
  commands::Registry registry_{runtime_};
};

struct CallCase {
  const char* name;
  const char* command;
  const char* args;
  bool ok;
  const char* answer;  // the JSON of the result or the failure value
};

// Joins the fixture's commands with one table row per test; each row gets a fresh registry and
// runtime.
class RegistryCalls : public RegistryTest, public testing::WithParamInterface<CallCase> {};

TEST_P(RegistryCalls, AnswerAsTheContractSays) {
  const auto& c = GetParam();
  Answer answer = call(c.command, c.args);
  EXPECT_EQ(answer.ok, c.ok);
  // Compares serialized JSON, not plain text: a string answer carries its own quotes, as in "srv",
  // while null, false and numbers stand bare.
  EXPECT_EQ(answer.value.dump(), c.answer);
}

// Rows are grouped by rule. For the 32-bit argument the edge is 2^32 - 1: 4294967295 is accepted,
// and 4294967296 is refused where a plain narrowing would wrap it to 0. Negative and fractional
// numbers are refused too, not rounded. Error texts are compared whole, so a change of wording in
// the decoder or the registry shows up here. The last argument names each test after its row,
// which is why the names must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryCalls,
    testing::Values(
        // Names match exactly.
        CallCase{"NameInOtherCase", "Take_text", R"({"id":"a"})", false,
                 R"("Command Take_text not found")"},
        CallCase{"NameWithTrailingBlank", "take_text ", R"({"id":"a"})", false,
                 R"("Command take_text  not found")"},
        CallCase{"EmptyName", "", "{}", false, R"("Command  not found")"},
        // Required keys and types.
        CallCase{"Text", "take_text", R"({"id":"srv"})", true, R"("srv")"},
        CallCase{
            "MissingKey", "take_text", "{}", false,
            R"("invalid args `id` for command `take_text`: command take_text missing required key id")"},
        CallCase{"NullForText", "take_text", R"({"id":null})", false,
                 R"("invalid args `id` for command `take_text`: expected a string, found null")"},
        CallCase{
            "WrongType", "take_text", R"({"id":5})", false,
            R"("invalid args `id` for command `take_text`: expected a string, found number 5")"},
        CallCase{"UnknownKeysIgnored", "take_text", R"({"id":"a","ID":1,"extra":[1]})", true,
                 R"("a")"},
        CallCase{
            "BoolAsString", "take_bool", R"({"on":"true"})", false,
            R"("invalid args `on` for command `take_bool`: expected a boolean, found string \"true\"")"},
        CallCase{"Bool", "take_bool", R"({"on":false})", true, "false"},
        CallCase{"ListOfTexts", "take_list", R"({"ids":["a","b"]})", true, R"(["a","b"])"},
        CallCase{
            "ListWithANumber", "take_list", R"({"ids":["a",1]})", false,
            R"("invalid args `ids` for command `take_list`: [1]: expected a string, found number 1")"},
        CallCase{"EnumerationValue", "take_job", R"({"job":"uninstall"})", true, R"("uninstall")"},
        CallCase{
            "EnumerationOutsideItsSet", "take_job", R"({"job":"Install"})", false,
            R"("invalid args `job` for command `take_job`: expected one of \"install\", \"update\", \"repair\", \"uninstall\", found string \"Install\"")"},
        // "or null": absent and null alike.
        CallCase{"OptionalAbsent", "take_optional", "{}", true, "null"},
        CallCase{"OptionalNull", "take_optional", R"({"password":null})", true, "null"},
        CallCase{"OptionalGiven", "take_optional", R"({"password":"пароль"})", true, R"("пароль")"},
        CallCase{
            "OptionalWrongType", "take_optional", R"({"password":false})", false,
            R"("invalid args `password` for command `take_optional`: expected a string, found boolean false")"},
        CallCase{"U32Largest", "take_u32", R"({"offset":4294967295})", true, "4294967295"},
        CallCase{"U32Absent", "take_u32", "{}", true, "null"},
        CallCase{"U32Null", "take_u32", R"({"offset":null})", true, "null"},
        CallCase{
            "U32Beyond", "take_u32", R"({"offset":4294967296})", false,
            R"("invalid args `offset` for command `take_u32`: expected an unsigned 32-bit integer, found number 4294967296")"},
        CallCase{
            "U32Negative", "take_u32", R"({"offset":-1})", false,
            R"("invalid args `offset` for command `take_u32`: expected an unsigned 32-bit integer, found number -1")"},
        CallCase{
            "U32Fraction", "take_u32", R"({"offset":1.5})", false,
            R"("invalid args `offset` for command `take_u32`: expected an unsigned 32-bit integer, found number 1.5")"},
        CallCase{"AnyAbsent", "take_any", "{}", true, R"("none")"},
        CallCase{"AnyNull", "take_any", R"({"body":null})", true, R"("none")"},
        CallCase{"AnyValue", "take_any", R"({"body":{"text":[1,true]}})", true,
                 R"({"text":[1,true]})"},
        CallCase{"Record", "take_record",
                 R"({"favorite":{"id":"1","hostname":"h","address":"1.2.3.4:27015","x":0}})", true,
                 R"("1|h|1.2.3.4:27015")"},
        CallCase{
            "RecordMissingMember", "take_record", R"({"favorite":{"id":"1"}})", false,
            R"("invalid args `favorite` for command `take_record`: missing member `hostname`")"},
        // The first failing argument decides.
        CallCase{
            "FirstFailureDecides", "take_two", R"({"second":"yes"})", false,
            R"("invalid args `first` for command `take_two`: command take_two missing required key first")"},
        CallCase{
            "SecondArgument", "take_two", R"({"first":"a","second":"yes"})", false,
            R"("invalid args `second` for command `take_two`: expected a boolean, found string \"yes\"")"},
        // Failures: the command's text with its causes, or null where there is none.
        CallCase{"FailureWithCauses", "fail_with_cause", "{}", false,
                 R"("ответ API: API: сеть: таймаут")"},
        CallCase{"FailureWithoutText", "fail_without_text", "{}", false, "null"},
        // An exception is a fault, but the caller still gets an answer.
        CallCase{"EscapedException", "async_throws", "{}", false, R"("a fault")"},
        // Async commands decode inside their task and pass their texts unchanged.
        CallCase{"AsyncResult", "async_play", R"({"id":"srv"})", true, R"("build:srv")"},
        CallCase{"AsyncFailureUnchanged", "async_play", R"({"id":"srv","expectedAddress":"x"})",
                 false, R"("server_changed")"},
        CallCase{
            "AsyncDecodingFailure", "async_play", R"({"expectedAddress":null})", false,
            R"("invalid args `id` for command `async_play`: command async_play missing required key id")"}),
    [](const auto& i) { return i.param.name; });

TEST_F(RegistryTest, UnknownNamesAreRefusedAndRunNothing) {
  Answers answers;
  // The trailing blank makes this a different name. invoke() returns false for it, but the reply
  // callback still gets a failure.
  EXPECT_FALSE(registry_.invoke("async_wait ", Value::object(), answers.reply_for("x")));
  // True means only that the name was found: the call itself fails, as the required `id` is
  // missing.
  EXPECT_TRUE(registry_.invoke("take_text", Value::object(), answers.reply_for("y")));
  // Both answered at once: the refused name ran no task.
  auto got = answers.wait_for(2);
  // There are two blanks before "not": one belongs to the name that was asked for, the other to
  // the message.
  EXPECT_EQ(got[0].second.value, "Command async_wait  not found");
}

TEST_F(RegistryTest, SyncAnswersKeepArrivalOrderWhileAnEarlierAsyncCallAnswersLater) {
  Answers answers;
  registry_.invoke("async_wait", Value::object(), answers.reply_for("async"));
  registry_.invoke("take_text", *base::json::parse(R"({"id":"1"})"), answers.reply_for("sync 1"));
  registry_.invoke("take_bool", *base::json::parse(R"({"on":true})"), answers.reply_for("sync 2"));
  // Sync calls answer before invoke returns.
  auto early = answers.wait_for(2);
  // Exactly two shows that async_wait has not answered, although it was invoked first; it cannot
  // until release_ is notified below.
  ASSERT_EQ(early.size(), 2u);
  EXPECT_EQ(early[0].first, "sync 1");
  EXPECT_EQ(early[1].first, "sync 2");

  release_.notify_one();
  // wait_for returns the whole list again, so the async answer is at index 2, behind the two sync
  // ones.
  auto all = answers.wait_for(3);
  EXPECT_EQ(all[2].first, "async");
  EXPECT_EQ(all[2].second.value, "late");
}

}  // namespace
