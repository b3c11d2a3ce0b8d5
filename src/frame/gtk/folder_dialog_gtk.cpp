#include "src/frame/gtk/folder_dialog_gtk.h"

#include <condition_variable>
#include <string>
#include <utility>

#include "client/base/mutex.h"

namespace platform {

namespace fs = std::filesystem;
using Choice = std::optional<fs::path>;

struct GtkFolderDialog::Shared {
  base::Mutex mutex;
  std::condition_variable_any answered;
  bool closed GUARDED_BY(mutex) = false;
};

namespace {

// One dialog's answer, filled in on the main thread.
struct Request {
  explicit Request(std::shared_ptr<GtkFolderDialog::Shared> of) : shared(std::move(of)) {}
  const std::shared_ptr<GtkFolderDialog::Shared> shared;
  std::optional<Choice> choice GUARDED_BY(shared->mutex);
};

// The main thread's side of one request. It answers once; when it goes unanswered (its job was
// dropped, or the dialog went without a response) the answer is "no choice".
class Responder {
 public:
  explicit Responder(std::shared_ptr<Request> request) : request_(std::move(request)) {}
  ~Responder() { answer(std::nullopt); }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void answer(Choice choice) {
    base::MutexLock lock(request_->shared->mutex);
    if (request_->choice) return;
    request_->choice = std::move(choice);
    request_->shared->answered.notify_all();
  }

 private:
  std::shared_ptr<Request> request_;
};

using ResponderHandle = std::shared_ptr<Responder>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  Choice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      // A folder that is not on a local file system has no path.
      if (char* path = g_file_get_path(file)) {
        choice = fs::path(path);
        g_free(path);
      }
      g_object_unref(file);
    }
  }
  (*static_cast<ResponderHandle*>(data))->answer(std::move(choice));
  // The emission holds its own reference: the dialog goes once this handler has returned.
  g_object_unref(dialog);
}

void forget_responder(gpointer data, GClosure*) {
  delete static_cast<ResponderHandle*>(data);
}

void show_dialog(const std::string& title, GtkWindow* owner, ResponderHandle responder) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      title.c_str(), owner, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), owner != nullptr);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response),
                        new ResponderHandle(std::move(responder)), forget_responder,
                        GConnectFlags{});
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

GtkFolderDialog::GtkFolderDialog(MainThread main_thread, Parent parent)
    : main_thread_(std::move(main_thread)),
      parent_(std::move(parent)),
      shared_(std::make_shared<Shared>()) {}

GtkFolderDialog::~GtkFolderDialog() {
  close_all();
}

base::Result<Choice> GtkFolderDialog::choose_folder(std::string_view title) {
  // The dialog answers through the main loop, which would never run again.
  if (g_main_context_is_owner(g_main_context_default())) {
    return base::Error("folder dialog asked for on the window's own thread");
  }
  auto request = std::make_shared<Request>(shared_);
  {
    base::MutexLock lock(shared_->mutex);
    if (shared_->closed) return Choice();
  }
  auto responder = std::make_shared<Responder>(request);
  main_thread_([responder = std::move(responder), title = std::string(title), parent = parent_] {
    show_dialog(title, parent ? parent() : nullptr, responder);
  });

  GtkFolderDialog::Shared& shared = *request->shared;
  base::MutexLock lock(request->shared->mutex);
  while (!request->choice && !request->shared->closed) shared.answered.wait(shared.mutex);
  if (!request->choice) return Choice();
  return std::move(*request->choice);
}

void GtkFolderDialog::close_all() {
  base::MutexLock lock(shared_->mutex);
  shared_->closed = true;
  shared_->answered.notify_all();
}

}  // namespace platform
