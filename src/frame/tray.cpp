/*
 * Builds the tray icon with its two-item menu and passes the items' activations on to the caller's
 * handlers. create() makes the menu first, then the indicator that shows it. The signals carry a
 * bare pointer to the Tray, whose heap address stays the same when the unique_ptr is moved, and
 * the destructor cuts them before the menu goes.
 */
#include "src/frame/tray.h"

#include <memory>

namespace frame {

base::Result<std::unique_ptr<Tray>> Tray::create(std::string id,
                                                 const std::filesystem::path& icon_file,
                                                 Handlers handlers) {
  // The private constructor is out of reach for make_unique. An error return below destroys a
  // half-built tray, hence the null checks in the destructor.
  std::unique_ptr<Tray> tray(new Tray());
  tray->handlers_ = std::move(handlers);
  tray->open_ = GTK_MENU_ITEM(gtk_menu_item_new_with_label("Открыть BRENVO"));
  tray->quit_ = GTK_MENU_ITEM(gtk_menu_item_new_with_label("Выход"));
  tray->menu_ = GTK_MENU(gtk_menu_new());
  if (tray->open_ == nullptr || tray->quit_ == nullptr || tray->menu_ == nullptr) {
    return base::Error("не удалось создать меню значка");
  }
  // Makes the menu's floating reference this object's own; the items, once appended, are held by
  // the menu.
  g_object_ref_sink(tray->menu_);
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), GTK_WIDGET(tray->open_));
  gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), GTK_WIDGET(tray->quit_));
  g_signal_connect(tray->open_, "activate", G_CALLBACK(&Tray::on_open), tray.get());
  g_signal_connect(tray->quit_, "activate", G_CALLBACK(&Tray::on_quit), tray.get());
  gtk_widget_show_all(GTK_WIDGET(tray->menu_));

  tray->indicator_ =
      app_indicator_new(id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator_ == nullptr) return base::Error("не удалось создать значок в трее");
  app_indicator_set_menu(tray->indicator_, tray->menu_);
  // Reuses the menu item, so a middle click ends in on_open() just as choosing the item does.
  app_indicator_set_secondary_activate_target(tray->indicator_, GTK_WIDGET(tray->open_));
  app_indicator_set_title(tray->indicator_, "BRENVO");
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

Tray::~Tray() {
  if (indicator_ != nullptr) {
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_ != nullptr) {
    // The items belong to the menu, so their handlers are cut while it still exists; after
    // gtk_widget_destroy() the two pointers may dangle.
    g_signal_handlers_disconnect_by_data(open_, this);
    g_signal_handlers_disconnect_by_data(quit_, this);
    gtk_widget_destroy(GTK_WIDGET(menu_));
    g_object_unref(menu_);
  }
}

void Tray::set_tooltip(const std::string& text) {
  app_indicator_set_title(indicator_, text.c_str());
}

std::string Tray::tooltip() const {
  const char* title = app_indicator_get_title(indicator_);
  return title != nullptr ? title : "";
}

GtkMenuItem* Tray::item(std::string_view identifier) const {
  if (identifier == "open") return open_;
  if (identifier == "quit") return quit_;
  return nullptr;
}

void Tray::on_open(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->handlers_.open) self->handlers_.open();
}

void Tray::on_quit(GtkMenuItem*, gpointer data) {
  auto* self = static_cast<Tray*>(data);
  if (self->handlers_.quit) self->handlers_.quit();
}

}  // namespace frame
