#pragma once

// The web view that shows the launcher's page: the page's files served from the embedded table
// under the scheme "brenvo-app", the bridge injected before any page script, calls answered
// through the command registry, events handed to the page as JSON data, and navigation kept on
// the page's own scheme. Main thread only.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "src/frame/assets.h"
#include "src/shell/commands.h"

namespace frame {

// The document that starts the page, and its origin.
inline constexpr std::string_view kPageUri = "brenvo-app://app/index.html";
inline constexpr std::string_view kPageOrigin = "brenvo-app://app";

class PageView {
 public:
  struct Options {
    // Holds the page's local storage from one start to the next.
    std::filesystem::path data_dir;
    // Answers the page's window queries ("visible", "minimised"); none for another query.
    std::function<std::optional<bool>(std::string_view query)> window_query;
    // Told of every navigation or new window the view refuses.
    std::function<void(std::string_view uri)> navigation_refused;
    // Told of every command call's answer as it goes back to the page.
    std::function<void(std::string_view command, const commands::Answer& answer)> call_answered;
  };

  PageView(const commands::Registry& commands, const assets::Table& assets, Options options);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  WebKitWebView* web_view() const { return view_; }

  // Starts the page.
  void load();
  // Calls the page's deliver(event, payloadJson) with the two texts as arguments.
  void deliver(const std::string& event, const std::string& payload_json);

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager* manager, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  void answer_call(JSCValue* value, WebKitScriptMessageReply* reply);
  bool is_own_page() const;

  const commands::Registry& commands_;
  const assets::Table& assets_;
  Options options_;
  WebKitWebContext* context_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Whether `uri` lies under the page's own origin.
bool is_page_uri(std::string_view uri);

}  // namespace frame
