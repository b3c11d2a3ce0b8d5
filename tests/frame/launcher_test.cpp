// brenvo-launcher's window end to end: the launcher (as brenvo-launcher-probe, the same start-up
// with a test driver) on a private X server, its page, bridge, policy, navigation, tray and
// single instance.

#include <chrono>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "src/shell/settings.h"
#include "tests/frame/launcher_probe.h"
#include "tests/support/http_server.h"
#include "tests/support/process.h"
#include "tests/support/session_bus.h"

namespace {

namespace fs = std::filesystem;
using test::Json;
using namespace std::chrono_literals;

// Lower case, the form in which the launcher hands an id to the page: a test below sends the same
// id in upper case and expects this one.
constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Page code that reports `what` (any JSON value) on the probe's channel.
std::string report(const std::string& what) {
  // `what` is pasted in as a JavaScript expression, not quoted. The channel carries text, so the
  // value is stringified here and the probe parses it back into the "page" field. Without a
  // closing semicolon the result can also stand as the body of an arrow function.
  return "window.webkit.messageHandlers.probe.postMessage(JSON.stringify(" + what + "))";
}

// Waits (bounded) until the window's state `key` is `value`, as the window system reports it.
bool wait_for_window(test::LauncherProbe& launcher, const std::string& key, bool value) {
  // At most 100 looks with 50 ms between them, so about five seconds plus the time the requests
  // take.
  for (int i = 0; i < 100; ++i) {
    if (launcher.probe("window")[key] == value) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// Whether a take_pending_link of the page (its own or one of the test's) was answered `id`.
bool took_pending_link(test::LauncherProbe& launcher, const std::string& id) {
  // Looks at the probe's record of answered calls, not at a value returned to the test, so it does
  // not matter which caller got the id. Takes answered with null or with another id do not match
  // and stay queued.
  return launcher
      .next([&id](const Json& l) {
        return l.value("event", "") == "answered" &&
               l.value("command", "") == "take_pending_link" && l.contains("ok") && l["ok"] == id;
      })
      .has_value();
}

// Every test gets a fresh home and screen. The launcher is a local of the test body, so it has
// ended before the display and the home it uses are taken down.
class LauncherWindow : public testing::Test {
 protected:
  // A later start of the real launcher, as a player (or a browser handing over a link) makes
  // it: no display is needed for it.
  test::ProcessResult second_start(const std::vector<std::string>& args) {
    // The same home as the running launcher and so the same XDG_RUNTIME_DIR, where the instance's
    // lock and socket lie; with another home this would be a first start.
    auto env = home_.env();
    test::ProcessOptions options;
    for (const auto& [k, v] : env) options.env.emplace_back(k, v);
    options.env.emplace_back("DISPLAY", "");
    return test::run_process(BRENVO_LAUNCHER_PATH, args, options);
  }

  test::PlayerHome home_;
  test::VirtualDisplay display_{1920, 1080};
};

TEST_F(LauncherWindow, OpensCentredAtItsSizeWithThePageAndTheTray) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());

  const Json window = launcher.probe("window");
  EXPECT_EQ(window["title"], "BRENVO CS 1.6");
  EXPECT_EQ(window["width"], 1100);
  EXPECT_EQ(window["height"], 700);
  // On a screen of 1920 by 1080 the window of 1100 by 700 belongs at x = 410 and y = 190.
  EXPECT_EQ(window["x"], (1920 - 1100) / 2);
  EXPECT_EQ(window["y"], (1080 - 700) / 2);
  EXPECT_EQ(window["visible"], true);
  EXPECT_EQ(window["has_icon"], true);

  // The document came from the table under the page's own scheme, and its modules ran (they
  // render the page a moment after it has loaded).
  const Json page = launcher.js(R"(
    for (let i = 0; i < 100 && !document.querySelector("#root .app"); ++i) {
      await new Promise(r => setTimeout(r, 50));
    }
    return {href: location.href, title: document.title, secure: isSecureContext,
            rendered: document.querySelector("#root .app") !== null};)");
  EXPECT_EQ(page["href"], "brenvo-app://app/index.html");
  EXPECT_EQ(page["title"], "BRENVO");
  EXPECT_EQ(page["rendered"], true);
  EXPECT_EQ(page["secure"], true);

  const Json tray = launcher.probe("tray");
  EXPECT_EQ(tray["tooltip"], "BRENVO");
  // Arrays compare element by element, so this checks the order of the menu as well as its labels.
  EXPECT_EQ(tray["items"], Json::array({"Открыть BRENVO", "Выход"}));

  // Fonts in and two frames drawn before the picture is taken.
  launcher.js(
      "await document.fonts.ready; for (let i = 0; i < 2; ++i) await new Promise(r => "
      "requestAnimationFrame(r)); await new Promise(r => setTimeout(r, 500));");
  // The picture is left in place after the test. Its size in bytes is checked only roughly below,
  // to tell a real image from an empty file.
  const fs::path picture = test::artifacts_dir() / "launcher-window.png";
  const Json shot = launcher.probe("screenshot", {{"path", picture.string()}});
  EXPECT_EQ(shot["width"], 1100);
  EXPECT_EQ(shot["height"], 700);
  EXPECT_GT(fs::file_size(picture), 1000u);
}

// Not a test of the fixture, whose screen is large enough for the full window.
TEST(LauncherSmallScreen, ShrinksToTheWorkAreaAndNoFurtherThanItsMinimum) {
  test::PlayerHome home;
  test::VirtualDisplay display(1024, 600);
  test::LauncherProbe launcher(home, display);
  ASSERT_TRUE(launcher.loaded());
  const Json window = launcher.probe("window");
  // The usual 1100 by 700 does not fit on 1024 by 600. What remains is 992 by 576, a margin of 16
  // at each side and of 12 above and below, which is also where the window's origin lies.
  EXPECT_EQ(window["width"], 1024 - 32);
  EXPECT_EQ(window["height"], 600 - 24);
  EXPECT_EQ(window["x"], 16);
  EXPECT_EQ(window["y"], 12);

  // The probe answers when the size has changed, or after 60 looks 50 ms apart. A request for 100
  // by 100 ends at the minimum, 760 by 360.
  const Json shrunk = launcher.probe("resize", {{"width", 100}, {"height", 100}});
  EXPECT_EQ(shrunk["width"], 760);
  EXPECT_EQ(shrunk["height"], 360);
}

TEST_F(LauncherWindow, ThePagesCallsGoThroughTheRegistry) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // Turns each promise into {ok} or {err}, so a refused call does not end the script before the
  // others have run. A JavaScript Error gets the prefix "Error: "; the expected texts below lack
  // it, which shows that the bridge rejects with plain strings.
  const std::string settle =
      "const settle = (p) => p.then(ok => ({ok}), err => ({err: err instanceof Error ? "
      "'Error: ' + err.message : err}));";
  const Json answers = launcher.js(settle + R"(
    const b = window.__BRENVO__;
    return {
      settings_text: JSON.stringify(await b.invoke("get_settings", {})),
      settings: await settle(b.invoke("get_settings", {})),
      no_args: await settle(b.invoke("get_settings")),
      unknown: await settle(b.invoke("no_such_command", {})),
      bad_args: await settle(b.invoke("set_settings", {value: {telemetry: "no"}})),
      pending: await settle(b.invoke("take_pending_link", {})),
      not_object: await settle(b.invoke("get_settings", [1])),
      visible: await settle(b.window("visible")),
      minimised: await settle(b.window("minimised")),
      other_query: await settle(b.window("maximised")),
    };)");
  // The record reaches the page with its keys in the file's order.
  EXPECT_EQ(answers["settings_text"], settings::to_json(Settings{}).dump());
  // Dumped and parsed again to get the tests' own Json type, in which the order of keys does not
  // count. Only the comparison of texts above checks that order.
  const Json defaults = Json::parse(settings::to_json(Settings{}).dump());
  EXPECT_EQ(answers["settings"], Json({{"ok", defaults}}));
  // Leaving the arguments out means the same as passing an empty object; an array, further down,
  // is refused.
  EXPECT_EQ(answers["no_args"], Json({{"ok", defaults}}));
  EXPECT_EQ(answers["unknown"], Json({{"err", "Command no_such_command not found"}}));
  // The message names the argument, the command and the field inside the value, so a wrong type
  // deep in a record can be found from the text alone.
  EXPECT_EQ(answers["bad_args"],
            Json({{"err",
                   "invalid args `value` for command `set_settings`: telemetry: expected a "
                   "boolean, found string \"no\""}}));
  EXPECT_EQ(answers["pending"], Json({{"ok", nullptr}}));
  EXPECT_EQ(answers["not_object"], Json({{"err", "malformed call: `args` must be an object"}}));
  EXPECT_EQ(answers["visible"], Json({{"ok", true}}));
  EXPECT_EQ(answers["minimised"], Json({{"ok", false}}));
  EXPECT_EQ(answers["other_query"], Json({{"err", "unknown window query maximised"}}));

  // A change made through the bridge is the store's.
  const Json changed = launcher.js(
      "return await window.__BRENVO__.invoke('set_settings', {value: {close_to_tray: false}});");
  // set_settings was given one field and answers with the settings after the change.
  EXPECT_EQ(changed["close_to_tray"], false);
  // The file appears with the first change; a start that changes nothing leaves none, as the last
  // test checks.
  EXPECT_TRUE(fs::exists(home_.config() / "ru.brenvo.launcher" / "settings.json"));
}

TEST_F(LauncherWindow, TheBridgeCannotBeReplacedAndThePrototypeIsFrozen) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // The directive has to come first in the body to count. Without strict mode an assignment to a
  // frozen object fails silently, and attempt() would report "allowed" although nothing had
  // changed.
  const Json state = launcher.js(R"(
    "use strict";
    const attempt = (f) => { try { f(); return "allowed"; } catch (e) { return e.name; } };
    const descriptor = Object.getOwnPropertyDescriptor(window, "__BRENVO__");
    return {
      frozen: Object.isFrozen(Object.prototype),
      pollute: attempt(() => { Object.prototype.polluted = 1; }),
      polluted: ({}).polluted === undefined ? "no" : "yes",
      replace: attempt(() => { window.__BRENVO__ = {}; }),
      redefine: attempt(() => Object.defineProperty(window, "__BRENVO__", {value: 1})),
      change_member: attempt(() => { window.__BRENVO__.invoke = null; }),
      bridge_frozen: Object.isFrozen(window.__BRENVO__),
      writable: descriptor.writable, configurable: descriptor.configurable,
      members: Object.keys(window.__BRENVO__).sort(),
    };)");
  EXPECT_EQ(state["frozen"], true);
  EXPECT_EQ(state["pollute"], "TypeError");
  // Checked apart from the exception: a new object must not have inherited the property.
  EXPECT_EQ(state["polluted"], "no");
  EXPECT_EQ(state["replace"], "TypeError");
  EXPECT_EQ(state["redefine"], "TypeError");
  EXPECT_EQ(state["change_member"], "TypeError");
  EXPECT_EQ(state["bridge_frozen"], true);
  // Not writable rules out an assignment and not configurable a new definition. Freezing the
  // object, checked above, protects its members, which these two flags do not cover.
  EXPECT_EQ(state["writable"], false);
  EXPECT_EQ(state["configurable"], false);
  // Sorted in the page, so the order of definition does not matter, but a member added to the
  // bridge has to be added here too.
  EXPECT_EQ(state["members"], Json::array({"deliver", "invoke", "listen", "window"}));
}

TEST_F(LauncherWindow, AnEventSentOnAWorkerThreadReachesEveryListenerInOrder) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // The failing listener is registered first: a report with n = 2 can only come if its exception
  // did not keep the event from the next one. listen() returns the function that removes the
  // listener, which is called here before any event is sent.
  launcher.js(R"(
    const b = window.__BRENVO__;
    b.listen("favorites", () => { throw new Error("a failing listener"); });
    b.listen("favorites", (p) => )" +
              report("{event: 'favorites', payload: p, n: 2}") + R"();
    const off = b.listen("deep-link", (p) => )" +
              report("{event: 'deep-link', payload: p}") + R"();
    off();
    b.listen("build", (p) => )" +
              report("{event: 'build', payload: p}") + R"();)");

  // Quotation marks, a closing script tag, a template placeholder and letters beyond ASCII: each
  // would be damaged, or would break the code around it, if the payload were pasted into a script
  // unescaped. The inner {1, nullptr} becomes the array [1, null], as its first element is not a
  // string.
  const Json payload = {{"text", "Привет, \"мир\" </script> ${x}"}, {"list", {1, nullptr}}};
  launcher.probe("emit", {{"event", "favorites"}, {"payload", payload}});
  // The probe's "ok" to an emit says only that the event was handed to the runtime, so the arrival
  // is seen by waiting for the page's report.
  EXPECT_EQ(launcher.next_page_report(),
            Json({{"event", "favorites"}, {"payload", payload}, {"n", 2}}));

  // A listener that was removed hears nothing: the next report is the later event's.
  launcher.probe("emit", {{"event", "deep-link"}, {"payload", kId}});
  launcher.probe("emit", {{"event", "build"}, {"payload", nullptr}});
  EXPECT_EQ(launcher.next_page_report(), Json({{"event", "build"}, {"payload", nullptr}}));
}

TEST_F(LauncherWindow, TheBridgeAnswersNoPageButTheLaunchersOwn) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // The probe sets the navigation rules aside and loads this text as a page of another origin.
  // Both outcomes are reported, so an answer with settings would fail the comparison at once and
  // not look like a timeout. The origin in the report proves that the script ran in the foreign
  // page.
  launcher.probe(
      "foreign",
      {{"html", "<script>window.__BRENVO__.invoke('get_settings', {}).then(ok => " +
                    report("{ok, origin: location.origin}") + ", err => " +
                    report("{err: String(err), origin: location.origin}") + ");</script>"}});
  EXPECT_EQ(launcher.next_page_report(), Json({{"err", "Error: отказано: чужая страница"},
                                               {"origin", "https://elsewhere.invalid"}}));
}

TEST_F(LauncherWindow, ThePolicyBlocksInlineCodeAndEveryRequestOfThePage) {
  // A server that really listens: without one a failed fetch would prove nothing, as it would fail
  // with no policy too.
  test::HttpServer server;
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // Three attempts, each judged by its effect and by the violation it raises: a script through the
  // variable it would set, a style through the margin it would give, a fetch through its
  // exception. The violation events arrive later than the attempts, hence the pause before the
  // result is read.
  const Json result = launcher.js(R"(
    const violations = [];
    document.addEventListener("securitypolicyviolation", (e) => violations.push(e.effectiveDirective));
    const script = document.createElement("script");
    script.textContent = "window.inlineRan = true;";
    document.head.append(script);
    const style = document.createElement("style");
    style.textContent = "body { margin-left: 77px; }";
    document.head.append(style);
    let fetched = "sent";
    try { await fetch(")" + server.url() +
                                  R"(/from-page"); } catch (e) { fetched = e.name; }
    await new Promise(r => setTimeout(r, 200));
    return {
      inline_ran: window.inlineRan === true,
      style_applied: getComputedStyle(document.body).marginLeft === "77px",
      fetched,
      violations: [...new Set(violations)].sort(),
    };)");
  EXPECT_EQ(result["inline_ran"], false);
  EXPECT_EQ(result["style_applied"], false);
  EXPECT_EQ(result["fetched"], "TypeError");
  // Repeated violations were folded by the Set and the rest sorted, so neither their number nor
  // their order of arrival matters.
  EXPECT_EQ(result["violations"],
            Json::array({"connect-src", "script-src-elem", "style-src-elem"}));
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(LauncherWindow, NavigationStaysOnThePagesSchemeAndNoWindowOpens) {
  test::HttpServer server;
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // Returns a readable text on a timeout, so the comparison that follows shows what happened and
  // at() is not called on an empty value.
  const auto refused = [&launcher]() -> std::string {
    auto line = launcher.next([](const Json& l) { return l.value("event", "") == "refused"; });
    return line ? line->at("uri").get<std::string>() : "(nothing refused)";
  };

  // The marker lives in the document's global object. It is lost if any attempt below replaces the
  // document, which is how the later check for 1 notices one.
  launcher.js("window.marker = 1; location.href = '" + server.url() + "/away';");
  EXPECT_EQ(refused(), server.url() + "/away");
  // Even the launcher's own address must not load in a frame. Either no accessible document or the
  // blank one counts as nothing loaded.
  const Json frame = launcher.js(R"(
    const frame = document.createElement("iframe");
    frame.src = "brenvo-app://app/index.html";
    document.body.append(frame);
    await new Promise(r => setTimeout(r, 300));
    return frame.contentDocument === null || frame.contentDocument.URL === "about:blank";)");
  EXPECT_EQ(frame, true) << "a frame was loaded";
  // WebKit itself keeps the page from local files and from windows it did not ask for.
  launcher.js("location.href = 'file:///etc/passwd';");
  EXPECT_EQ(launcher.js("return window.open('" + server.url() + "/popup') === null;"), true);
  EXPECT_EQ(launcher.js("await new Promise(r => setTimeout(r, 300)); return window.marker;"), 1)
      << "the document was replaced";
  EXPECT_TRUE(server.requests().empty());

  // Within its own scheme the page may go anywhere; a path that names no file is the document.
  launcher.js("location.href = 'brenvo-app://app/friends';");
  // The constructor took the event of the first load, so this one belongs to the new document.
  auto loaded = launcher.next([](const Json& l) { return l.value("event", "") == "loaded"; });
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->at("uri"), "brenvo-app://app/friends");
  // The frozen prototype shows that the start-up protection is applied to every new document, not
  // just to the first.
  EXPECT_EQ(launcher.js("return document.getElementById('root') !== null && "
                        "Object.isFrozen(Object.prototype);"),
            true);
}

TEST_F(LauncherWindow, ClosingHidesItInTheTrayUntilTheSettingSaysOtherwise) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // The probe delivers the delete event a window manager would send. With default settings the
  // window must survive it, hidden.
  const Json closed = launcher.probe("close");
  EXPECT_EQ(closed["alive"], true);
  EXPECT_EQ(closed["visible"], false);
  // The page goes on running while hidden, and its bridge knows about the state.
  EXPECT_EQ(launcher.js("return await window.__BRENVO__.window('visible');"), false);

  launcher.probe("activate", {{"item", "open"}});
  EXPECT_EQ(launcher.probe("window")["visible"], true);

  // The new value has to take effect without a restart: the very next close ends the launcher.
  launcher.js("await window.__BRENVO__.invoke('set_settings', {value: {close_to_tray: false}});");
  launcher.probe("close");
  // exited() leaves the probe's input open, so the exit comes from the launcher itself and not
  // from the end of the input.
  EXPECT_EQ(launcher.exited(), 0) << launcher.error_output();
}

TEST_F(LauncherWindow, QuitFromTheTrayEndsItAlsoWhileHidden) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  launcher.probe("hide");
  launcher.probe("activate", {{"item", "quit"}});
  EXPECT_EQ(launcher.exited(), 0) << launcher.error_output();
  // Looked at only after the exit has been waited for, as the socket is there while the launcher
  // runs.
  EXPECT_FALSE(fs::exists(home_.runtime() / "ru.brenvo.launcher" / "instance.sock"));
}

TEST_F(LauncherWindow, AsksForAttentionAndChangesTheTrayTooltip) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  // Only a window the player is not looking at is marked.
  launcher.probe("hide");
  // The window system reports the loss of focus some time after the hide, and a request made while
  // the window still counts as active would not mark it.
  ASSERT_TRUE(wait_for_window(launcher, "active", false));
  EXPECT_EQ(launcher.probe("attention"), true);
  // Turning to the window clears the mark.
  launcher.probe("activate", {{"item", "open"}});
  ASSERT_TRUE(wait_for_window(launcher, "active", true));
  EXPECT_EQ(launcher.probe("window")["urgent"], false);
  // The window is active now, so the same request leaves no mark.
  EXPECT_EQ(launcher.probe("attention"), false);

  EXPECT_EQ(launcher.probe("tooltip", {{"text", "BRENVO: 3 новых сообщения"}}),
            "BRENVO: 3 новых сообщения");
}

TEST_F(LauncherWindow, ALaterStartHandsOverItsLinkAndEnds) {
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  launcher.js("window.__BRENVO__.listen('deep-link', (id) => " +
              report("{event: 'deep-link', id}") + ");");
  launcher.probe("hide");

  // Upper case and a closing slash are both accepted in a link; the page still gets the bare id in
  // lower case.
  const std::string upper = "0F8FAD5B-D9CB-469F-A165-70867728950E";
  const auto first = second_start({"brenvo://connect/" + upper + "/"});
  EXPECT_EQ(first.exit_code, 0) << first.err;
  EXPECT_EQ(launcher.next_page_report(), Json({{"event", "deep-link"}, {"id", kId}}));
  // The window was hidden before the second start, so handing over the link has also brought it
  // back.
  EXPECT_EQ(launcher.probe("window")["visible"], true);
  // The id waits for the page's next take_pending_link (the page makes one itself when it
  // hears the event), and only for one.
  launcher.js("await window.__BRENVO__.invoke('take_pending_link', {});");
  EXPECT_TRUE(took_pending_link(launcher, kId));
  // The id has been handed out by now, whether to the page's own call or to the one above, so a
  // further take finds nothing.
  EXPECT_EQ(launcher.js("return await window.__BRENVO__.invoke('take_pending_link', {});"),
            nullptr);

  // Neither a malformed id nor a link with more arguments is a link; the next event is the
  // valid one's.
  const std::string second = "11111111-2222-3333-4444-55555555555a";
  // The first id ends in g, which is no hexadecimal digit. A refused start still ends with exit
  // code 0 and prints nothing, just like the accepted one.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"brenvo://connect/0f8fad5b-d9cb-469f-a165-70867728950g"},
           {"brenvo://connect/" + second, "--play"},
           {"brenvo://connect/" + second}}) {
    const auto later = second_start(args);
    EXPECT_EQ(later.exit_code, 0) << later.err;
    EXPECT_TRUE(later.out.empty());
  }
  EXPECT_EQ(launcher.next_page_report(), Json({{"event", "deep-link"}, {"id", second}}));
}

TEST_F(LauncherWindow, ALinkOfTheFirstStartWaitsForThePage) {
  // Here the link is an argument of the start itself, so it is there before any page could listen
  // for an event; the page gets it by asking.
  test::LauncherProbe launcher(home_, display_, {std::string("brenvo://connect/") + kId});
  ASSERT_TRUE(launcher.loaded());
  // The page takes it as it starts; a take of ours makes sure there is one.
  launcher.js("await window.__BRENVO__.invoke('take_pending_link', {});");
  EXPECT_TRUE(took_pending_link(launcher, kId));
}

TEST_F(LauncherWindow, ThePagesLocalStorageLastsFromOneStartToTheNext) {
  {
    // The inner block matters: its end waits for the first launcher to exit. Were that one still
    // running on the same home, the next would be a later start and not a new launcher.
    test::LauncherProbe launcher(home_, display_);
    ASSERT_TRUE(launcher.loaded());
    launcher.js("localStorage.setItem('brenvo.test', 'kept');");
  }
  test::LauncherProbe launcher(home_, display_);
  ASSERT_TRUE(launcher.loaded());
  EXPECT_EQ(launcher.js("return localStorage.getItem('brenvo.test');"), "kept");
}

// Every file and folder under `root`, relative, without what lies in the folders of `skip`.
std::set<std::string> tree(const fs::path& root, const std::set<std::string>& skip) {
  std::set<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    out.insert(relative);
    // The folder itself is listed, only its contents are left out: with "cache" in `skip`, "cache"
    // appears but "cache/x" does not. This has to happen before the iterator moves on, as that
    // step is what would enter the folder.
    if (skip.contains(relative)) it.disable_recursion_pending();
  }
  return out;
}

TEST_F(LauncherWindow, AFirstStartWritesOnlyItsRegistrationAndTouchesNoNetwork) {
  // Beside the home and not inside it, or the trace would turn up in the list of files compared at
  // the end.
  const fs::path trace = home_.root().parent_path() / (home_.root().filename().string() + ".trace");
  {
    // LauncherProbe starts the probe directly, so the environment and the bus are set up by hand
    // here to put strace in between. The block ends the process and the bus before the trace is
    // read.
    test::SessionBus bus(home_.env());
    auto env = home_.env();
    env["DISPLAY"] = display_.name();
    env["DBUS_SESSION_BUS_ADDRESS"] = bus.address();
    // The leak checker of a sanitizer build cannot run under strace.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    // -f follows threads and child processes too, and -o keeps the trace out of the output, where
    // the probe's JSON lines are read.
    test::LineProcess traced("/usr/bin/strace",
                             {"-f", "-qq", "-e", "trace=connect,sendto,sendmsg", "-o",
                              trace.string(), BRENVO_PROBE_PATH},
                             env);
    bool loaded = false;
    while (auto line = traced.read_line(30s)) {
      // A plain search in the text, as lines that are not JSON can come on the same output.
      if (line->find("\"loaded\"") != std::string::npos) {
        loaded = true;
        break;
      }
    }
    ASSERT_TRUE(loaded) << traced.error_output();
    traced.close_input();
    // strace passes on the exit code of the program it ran, so 0 is the probe's own.
    EXPECT_EQ(traced.wait_for(15s), 0) << traced.error_output();
  }
  std::ifstream in(trace);
  std::string line;
  std::vector<std::string> network;
  std::size_t calls = 0;
  while (std::getline(in, line)) {
    ++calls;
    // Also finds AF_INET6, which begins with the same letters. Local sockets, such as those to the
    // display and the bus, are traced as AF_UNIX and do not count.
    if (line.find("AF_INET") != std::string::npos) network.push_back(line);
  }
  fs::remove(trace);
  // The probe has to connect to its display at least, so an empty trace means that tracing failed
  // and the next check would prove nothing.
  EXPECT_GT(calls, 0u) << "strace saw nothing";
  // front() is evaluated only when the check fails, and then there is at least one entry.
  EXPECT_TRUE(network.empty()) << network.front();

  // No data folder and no settings file: only the link registration, the page's storage and
  // the run-time files. The cache is the graphics driver's; the other run-time folders are the
  // session's services'.
  const auto files = tree(home_.root(), {"cache", "data/ru.brenvo.launcher/webview", "run"});
  // The sets must be equal, so an extra file fails the test as much as a missing one. Folders
  // whose contents are skipped still appear by name.
  EXPECT_EQ(files, (std::set<std::string>{
                       "cache", "config", "config/mimeapps.list", "data", "data/applications",
                       "data/applications/ru.brenvo.launcher.desktop", "data/ru.brenvo.launcher",
                       "data/ru.brenvo.launcher/webview", "run"}));
  // Looked at after the exit: the lock file and the icon stay behind, the socket does not.
  EXPECT_EQ(tree(home_.runtime() / "ru.brenvo.launcher", {}),
            (std::set<std::string>{"icon.png", "instance.lock"}));
}

}  // namespace
