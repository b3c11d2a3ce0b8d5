/*
 * Shows the launcher's page in a WebKit view and links it to the program. The constructor sets up
 * a web context whose custom scheme is answered by serve() from the asset table, and a content
 * manager that injects the bridge script and hands its messages to on_message(). From there
 * answer_call() decodes the message and answers it, directly for a window query or through the
 * command registry, whose answers are posted back to the GTK main thread. deliver() carries events
 * the other way, and on_decide_policy() holds the view to the page's origin.
 */
#include "src/frame/page_view.h"


#include <fmt/format.h>

#include "client/base/json.h"
#include "client/base/log.h"
#include "src/frame/gtk/gtk_main_thread.h"
#include "src/frame/resources.h"

namespace frame {

using base::json::Value;

namespace {

// Must stay the scheme that kPageUri and kPageOrigin begin with, or load() would ask for an
// address that serve() is not registered for.
constexpr const char* kScheme = "brenvo-app";
// The constructor repeats this name as the detail of the signal it connects, so the two change
// together.
constexpr const char* kChannel = "brenvo";

// One message of the bridge: a command call, or a question about the window.
struct PageCall {
  // "invoke" needs `command` and may carry `args`; "window" needs `query`. decode_fields() refuses
  // a call that breaks this, which is why answer_call() dereferences the optionals without a test.
  std::string kind;
  std::optional<std::string> command;
  std::optional<Value> args;
  std::optional<std::string> query;
};

// Checks the fields' names and types first, then what the kind demands. For example,
// {"kind":"invoke"} passes the first step and fails the second for want of a command.
void decode_fields(base::json::ObjectReader& r, PageCall& call) {
  r.reject_unknown()
      .required("kind", call.kind)
      .optional("command", call.command)
      .optional("args", call.args)
      .optional("query", call.query);
  // After a failed read the call may be half filled, and the checks below would judge fields that
  // were never set.
  if (r.failed()) return;
  if (call.kind == "invoke") {
    if (!call.command) r.fail(base::Error("`command` is missing"));
    if (call.args && !call.args->is_object()) r.fail(base::Error("`args` must be an object"));
  } else if (call.kind == "window") {
    if (!call.query) r.fail(base::Error("`query` is missing"));
  } else {
    r.fail(base::Error(fmt::format("unknown kind `{}`", call.kind)));
  }
}

// What the bridge's promise settles with: {"ok": value} or {"err": failure}.
std::string reply_text(const commands::Answer& answer) {
  Value reply = Value::object();
  reply[answer.ok ? "ok" : "err"] = answer.value;
  // The replace handler writes U+FFFD for bytes that are not valid UTF-8, where the default one
  // would throw; an answer with broken text still settles the promise.
  return reply.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// Answers the page's message with `text`, made in the context of the message's value as this
// WebKit asks; takes over the references to both.
void send_reply(JSCValue* value, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  webkit_script_message_reply_unref(reply);
  g_object_unref(value);
}

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

}  // namespace

bool is_page_uri(std::string_view uri) {
  return uri == kPageOrigin ||
         (uri.starts_with(kPageOrigin) && uri.substr(kPageOrigin.size()).starts_with('/'));
}

PageView::PageView(const commands::Registry& commands, const assets::Table& assets, Options options)
    : commands_(commands), assets_(assets), options_(std::move(options)) {
  const std::string data_dir = options_.data_dir.string();
  const std::string cache_dir = (options_.data_dir / "cache").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  // The context keeps its own reference to the data manager.
  g_object_unref(data);

  webkit_web_context_register_uri_scheme(context_, kScheme, &PageView::serve, this, nullptr);
  // Secure, so the page is a secure context; CORS-enabled, so its module scripts load.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, kChannel,
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::brenvo",
                   G_CALLBACK(&PageView::on_message), this);
  const std::string script(bridge_script());
  // With no allow or block list, the script goes into whatever document the top frame loads;
  // answer_call() therefore checks the page again on each call.
  WebKitUserScript* bridge =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, bridge);
  webkit_user_script_unref(bridge);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, BRENVO_DEVTOOLS != 0);
  // The context and the content manager can only be given at construction, so both have to be
  // complete before the view is made.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content_, "settings", settings,
                                       nullptr));
  g_object_unref(settings);
  // A new widget's reference is floating. Sinking it makes it this object's own, so the view stays
  // valid until the destructor even if its container lets go of it first.
  g_object_ref_sink(view_);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&PageView::on_decide_policy), this);
}

PageView::~PageView() {
  // The handlers go before the references: someone else, such as a container, may keep the view
  // alive longer, and its signals would then reach a destroyed PageView.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_object_unref(view_);
  g_object_unref(content_);
  g_object_unref(context_);
}

void PageView::load() {
  webkit_web_view_load_uri(view_, std::string(kPageUri).c_str());
}

// Hands the texts over as named arguments instead of splicing them into the script, so quotes and
// line breaks in them need no escaping. The payload arrives as a string that still holds JSON.
void PageView::deliver(const std::string& event, const std::string& payload_json) {
  GVariantBuilder arguments;
  g_variant_builder_init(&arguments, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&arguments, "{sv}", "event", g_variant_new_string(event.c_str()));
  g_variant_builder_add(&arguments, "{sv}", "payload", g_variant_new_string(payload_json.c_str()));
  // The callback is given no pointer to this object, so the call may end after the PageView is
  // gone.
  webkit_web_view_call_async_javascript_function(
      view_, "window.__BRENVO__.deliver(event, payload);", -1, g_variant_builder_end(&arguments),
      nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer) {
        // A page that is gone or still loading misses the event; senders ignore that.
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) g_object_unref(value);
        if (error != nullptr) g_error_free(error);
      },
      nullptr);
}

// Goes by the address the view has at the moment of asking; before anything is loaded it is null,
// which counts as a foreign page.
bool PageView::is_own_page() const {
  const char* uri = webkit_web_view_get_uri(view_);
  return uri != nullptr && is_page_uri(uri);
}

void PageView::serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_page_uri(uri)) {
    finish_with_error(request, "нет такой страницы");
    return;
  }
  // Only the path reaches the table, so the origin has to be checked before this.
  auto response = assets::serve(self->assets_, webkit_uri_scheme_request_get_path(request));
  if (!response) {
    base::log("page", "{}", response.error().chain());
    finish_with_error(request, response.error().chain());
    return;
  }
  // The body is lent to GBytes without a copy. It lives on the heap because WebKit may read the
  // stream after this function returns; the free function deletes it with the last reference.
  auto* body = new std::string(std::move(response->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* answer =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(answer, std::string(response->media_type()).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Module scripts load in CORS mode; they come from the page's own origin.
  soup_message_headers_append(headers, "Access-Control-Allow-Origin",
                              std::string(kPageOrigin).c_str());
  if (response->is_html()) {
    soup_message_headers_append(headers, "Content-Security-Policy",
                                std::string(assets::content_security_policy()).c_str());
  }
  // Takes over the headers, so they are not released below.
  webkit_uri_scheme_response_set_http_headers(answer, headers);
  webkit_uri_scheme_request_finish_with_response(request, answer);
  g_object_unref(answer);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// TRUE tells WebKit that the message is handled here and that the reply may come later.
gboolean PageView::on_message(WebKitUserContentManager*, JSCValue* value,
                              WebKitScriptMessageReply* reply, gpointer data) {
  static_cast<PageView*>(data)->answer_call(value, reply);
  return TRUE;
}

void PageView::answer_call(JSCValue* value, WebKitScriptMessageReply* reply) {
  // The bridge is the launcher's page's alone; whatever else may be shown never reaches the
  // commands.
  if (!is_own_page()) {
    webkit_script_message_reply_return_error_message(reply, "отказано: чужая страница");
    return;
  }
  // The reply may be sent after this function returns, so both objects are kept alive until then.
  // From here on each path must end in send_reply(), which drops the references; a path without it
  // would leak them and leave the page's promise open.
  g_object_ref(value);
  webkit_script_message_reply_ref(reply);
  if (!jsc_value_is_string(value)) {
    send_reply(value, reply, reply_text({false, Value("malformed call: expected a JSON text")}));
    return;
  }
  char* text = jsc_value_to_string(value);
  auto call = base::json::parse_as<PageCall>(text);
  g_free(text);
  if (!call) {
    send_reply(value, reply,
               reply_text({false, Value(fmt::format("malformed call: {}", call.error().chain()))}));
    return;
  }
  if (call->kind == "window") {
    // An unset hook and a query it doesn't know both come out as no answer. The test below is for
    // presence, so a query answered with false still goes out as {"ok": false}.
    const auto answer = options_.window_query ? options_.window_query(*call->query) : std::nullopt;
    if (!answer) {
      send_reply(value, reply,
                 reply_text({false, Value(fmt::format("unknown window query {}", *call->query))}));
    } else {
      send_reply(value, reply, reply_text({true, Value(*answer)}));
    }
    return;
  }
  // Missing `args` become an empty object and decode_fields() has refused other types, so a
  // command is handed an object either way. The command's name is copied into the callback because
  // `call` ends with this function.
  commands_.invoke(
      *call->command, call->args.value_or(Value::object()),
      [this, value, reply, command = *call->command](commands::Answer answer) {
        // Async commands answer on a worker thread; the page lives on this one.
        platform::post_to_gtk_main([this, value, reply, command, answer = std::move(answer)] {
          // Runs before the reply, so the hook has seen the answer by the time the page can act on
          // it.
          if (options_.call_answered) options_.call_answered(command, answer);
          send_reply(value, reply, reply_text(answer));
        });
      });
}

// FALSE leaves the decision to WebKit's default handling; TRUE says that it was made here.
gboolean PageView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                    WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<PageView*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  // The cast holds only for the two decision types let through above; a response decision is of
  // another class.
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // A missing address becomes an empty text, which is_page_uri() refuses.
  const std::string target = uri != nullptr ? uri : "";
  // The launcher has one window, and its page never leaves its own scheme.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_page_uri(target)) return FALSE;
  // Reached by a new window too, even one for the page's own address, since the test above lets
  // only navigation actions pass.
  webkit_policy_decision_ignore(decision);
  if (self->options_.navigation_refused) self->options_.navigation_refused(target);
  return TRUE;
}

}  // namespace frame
