// brenvo-launcher-probe: brenvo-launcher with a test driver, for the frame's tests only (never
// built into or shipped with the launcher). It starts exactly as the launcher does; once the
// window stands it takes requests on standard input, one JSON line each, and writes answers
// and what it observes on standard output:
//
//   in   {"id": N, "js": "<body of an async function, run in the page>"}
//        {"id": N, "probe": "window" | "screenshot" | "emit" | "close" | "tray" | "activate" |
//                           "attention" | "tooltip" | "resize" | "hide" | "foreign", ...}
//   out  {"id": N, "ok": <value>} | {"id": N, "err": "<text>"}
//        {"event": "loaded", "uri": "..."}      the page finished loading
//        {"event": "refused", "uri": "..."}     the view refused a navigation or window
//        {"event": "answered", "command": "...", "ok" | "err": <value>}   a call of the page
//        {"page": <value>}                      the page posted JSON text to its "probe" channel
//
// The end of standard input ends the event loop.

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <sys/prctl.h>

#include "client/base/json.h"
#include "src/frame/gtk/gtk_main_thread.h"
#include "src/frame/launcher.h"

namespace {

using base::json::Value;

void print(const Value& line) {
  std::cout << line.dump(-1, ' ', false, Value::error_handler_t::replace) << '\n' << std::flush;
}

void answer(const Value& id, bool ok, Value value) {
  Value line = Value::object();
  line["id"] = id;
  line[ok ? "ok" : "err"] = std::move(value);
  print(line);
}

asio::awaitable<void> emit_from_worker(app::App& app, std::string event, Value payload) {
  (void)app.emit(event, payload);
  co_return;
}

class Probe {
 public:
  void attach(frame::Launcher& launcher) {
    launcher_ = &launcher;
    WebKitWebView* view = launcher.main_window().page().web_view();
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::probe",
                     G_CALLBACK(&Probe::on_page_message), this);
    g_signal_connect(view, "load-changed", G_CALLBACK(&Probe::on_load_changed), this);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR),
                   &Probe::on_input, this);
    g_io_channel_unref(input);
  }

 private:
  GtkWindow* window() const { return launcher_->main_window().gtk_window(); }

  static gboolean on_page_message(WebKitUserContentManager*, JSCValue* value,
                                  WebKitScriptMessageReply*, gpointer) {
    char* text = jsc_value_to_string(value);
    Value line = Value::object();
    auto parsed = base::json::parse(text);
    line["page"] = parsed ? *parsed : Value(text);
    g_free(text);
    print(line);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    Value line = Value::object();
    line["event"] = "loaded";
    line["uri"] = webkit_web_view_get_uri(view);
    print(line);
  }

  static gboolean on_input(GIOChannel* channel, GIOCondition, gpointer data) {
    auto* self = static_cast<Probe*>(data);
    char* text = nullptr;
    gsize length = 0;
    const GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status == G_IO_STATUS_NORMAL) {
      std::string line(text, length);
      g_free(text);
      self->handle(line);
      return TRUE;
    }
    g_free(text);
    if (status == G_IO_STATUS_AGAIN) return TRUE;
    gtk_main_quit();
    return FALSE;
  }

  void handle(const std::string& line) {
    auto request = base::json::parse(line);
    if (!request || !request->is_object()) {
      answer(nullptr, false, "not a JSON object");
      return;
    }
    const Value id = request->value("id", Value(nullptr));
    if (request->contains("js")) {
      run_js(id, request->at("js").get<std::string>());
      return;
    }
    const std::string probe = request->value("probe", "");
    if (probe == "window") {
      answer(id, true, window_state());
    } else if (probe == "screenshot") {
      screenshot(id, request->at("path").get<std::string>());
    } else if (probe == "emit") {
      launcher_->application().runtime().spawn(
          emit_from_worker(launcher_->application(), request->at("event").get<std::string>(),
                           request->value("payload", Value(nullptr))));
      answer(id, true, nullptr);
    } else if (probe == "close") {
      close_window(id);
    } else if (probe == "tray") {
      answer(id, true, tray_state());
    } else if (probe == "activate") {
      gtk_menu_item_activate(launcher_->tray().item(request->at("item").get<std::string>()));
      answer(id, true, nullptr);
    } else if (probe == "attention") {
      // The launcher carries the request to this thread; the answer queues up behind it.
      launcher_->application().window().request_attention();
      platform::post_to_gtk_main([this, id] {
        answer(id, true, static_cast<bool>(gtk_window_get_urgency_hint(window())));
      });
    } else if (probe == "tooltip") {
      launcher_->application().window().set_tray_tooltip(request->at("text").get<std::string>());
      platform::post_to_gtk_main([this, id] { answer(id, true, launcher_->tray().tooltip()); });
    } else if (probe == "resize") {
      resize(id, request->at("width").get<int>(), request->at("height").get<int>());
    } else if (probe == "foreign") {
      show_foreign_page(request->at("html").get<std::string>());
      answer(id, true, nullptr);
    } else if (probe == "hide") {
      launcher_->main_window().hide();
      answer(id, true, nullptr);
    } else {
      answer(id, false, "unknown probe " + probe);
    }
  }

  void run_js(const Value& id, const std::string& body) {
    auto* pending = new Value(id);
    webkit_web_view_call_async_javascript_function(
        launcher_->main_window().page().web_view(), body.c_str(), -1, nullptr, nullptr, nullptr,
        nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
          std::unique_ptr<Value> request_id(static_cast<Value*>(data));
          GError* error = nullptr;
          JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
              WEBKIT_WEB_VIEW(view), result, &error);
          if (value == nullptr) {
            answer(*request_id, false, error->message);
            g_error_free(error);
            return;
          }
          char* json = jsc_value_to_json(value, 0);
          auto parsed = base::json::parse(json != nullptr ? json : "null");
          g_free(json);
          g_object_unref(value);
          answer(*request_id, true, parsed ? *parsed : Value(nullptr));
        },
        pending);
  }

  Value window_state() const {
    Value state = Value::object();
    const bool alive = launcher_->main_window().alive();
    state["alive"] = alive;
    if (!alive) return state;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window(), &width, &height);
    state["width"] = width;
    state["height"] = height;
    int x = 0;
    int y = 0;
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window())); gdk != nullptr) {
      gdk_window_get_origin(gdk, &x, &y);
    }
    state["x"] = x;
    state["y"] = y;
    GdkRectangle area{};
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &area);
    state["work_area"] = {area.width, area.height};
    state["title"] = gtk_window_get_title(window());
    state["visible"] = static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window())));
    state["urgent"] = static_cast<bool>(gtk_window_get_urgency_hint(window()));
    state["active"] = static_cast<bool>(gtk_window_is_active(window()));
    state["has_icon"] =
        gtk_window_get_icon(window()) != nullptr || gtk_window_get_default_icon_list() != nullptr;
    return state;
  }

  void screenshot(const Value& id, const std::string& path) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window()));
    const int width = gdk_window_get_width(gdk);
    const int height = gdk_window_get_height(gdk);
    GdkPixbuf* image = gdk_pixbuf_get_from_window(gdk, 0, 0, width, height);
    GError* error = nullptr;
    if (image == nullptr || !gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr)) {
      answer(id, false, error != nullptr ? error->message : "no image of the window");
      if (error != nullptr) g_error_free(error);
    } else {
      answer(id, true, {{"width", width}, {"height", height}});
    }
    if (image != nullptr) g_object_unref(image);
  }

  // As a window manager's close button does it.
  void close_window(const Value& id) {
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window()))));
    event->any.send_event = TRUE;
    gtk_main_do_event(event);
    gdk_event_free(event);
    answer(id, true, window_state());
  }

  Value tray_state() const {
    Value state = Value::object();
    state["tooltip"] = launcher_->tray().tooltip();
    Value items = Value::array();
    GList* children = gtk_container_get_children(GTK_CONTAINER(launcher_->tray().menu()));
    for (GList* child = children; child != nullptr; child = child->next) {
      items.push_back(gtk_menu_item_get_label(GTK_MENU_ITEM(child->data)));
    }
    g_list_free(children);
    state["items"] = items;
    return state;
  }

  // Answers once the window has taken another size (or after three seconds without one).
  void resize(const Value& id, int width, int height) {
    struct Pending {
      Probe* probe;
      Value id;
      int width = 0;
      int height = 0;
      int ticks = 0;
    };
    auto* pending = new Pending{this, id};
    gtk_window_get_size(window(), &pending->width, &pending->height);
    gtk_window_resize(window(), width, height);
    g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
          auto* p = static_cast<Pending*>(data);
          int w = 0;
          int h = 0;
          gtk_window_get_size(p->probe->window(), &w, &h);
          if (w == p->width && h == p->height && ++p->ticks < 60) return G_SOURCE_CONTINUE;
          answer(p->id, true, p->probe->window_state());
          delete p;
          return G_SOURCE_REMOVE;
        },
        pending);
  }

  // Puts a page of another origin into the view, as if something had got past its navigation
  // rules (which are set aside for this), to see what the bridge answers there.
  void show_foreign_page(const std::string& html) {
    frame::PageView& page = launcher_->main_window().page();
    g_signal_handlers_block_matched(page.web_view(), G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                    &page);
    webkit_web_view_load_html(page.web_view(), html.c_str(), "https://elsewhere.invalid/");
  }

  frame::Launcher* launcher_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  // Goes with the test that started it, also when something stands between them (strace).
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  Probe probe;
  frame::Hooks hooks;
  hooks.ready = [&probe](frame::Launcher& launcher) { probe.attach(launcher); };
  hooks.navigation_refused = [](std::string_view uri) {
    print({{"event", "refused"}, {"uri", std::string(uri)}});
  };
  hooks.call_answered = [](std::string_view command, const commands::Answer& answer) {
    Value line = {{"event", "answered"}, {"command", std::string(command)}};
    line[answer.ok ? "ok" : "err"] = answer.value;
    print(line);
  };
  // Self-update stays off: a window gaining focus would otherwise ask the service for a newer
  // launcher, and the frame's tests watch for any network use. Its own tests drive it headless.
  app::Config config = app::Config::compiled_in();
  config.updater_public_key.clear();
  frame::Launcher launcher(std::vector<std::string>(argv, argv + argc), std::move(hooks),
                           std::move(config));
  return launcher.run();
}
