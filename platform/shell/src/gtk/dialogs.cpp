/*
 * Shows GTK file choosers and message dialogs without blocking. Each call stores its completion
 * callback on the heap, connects it to the dialog's response signal and shows the dialog modal
 * over the active visible toplevel. The response handler takes the callback out, frees the holder
 * and the dialog, and then calls it with the chosen paths or with whether the user confirmed.
 */
#include <gtk/gtk.h>

#include "platform/shell/gtk_backend.hpp"

namespace platform::shell {
namespace {

using plugins::MessageRequest;
using plugins::PickRequest;

// The window the dialog belongs to: the active one, else the first toplevel.
GtkWindow* parent_window() {
  GList* all = gtk_window_list_toplevels();
  GtkWindow* parent = nullptr;
  for (GList* it = all; it; it = it->next) {
    auto* window = GTK_WINDOW(it->data);
    // Hidden windows and non-toplevels such as popups are skipped; with no visible toplevel the
    // dialog has no parent.
    if (!gtk_widget_get_visible(GTK_WIDGET(window)) || gtk_window_get_window_type(window) != GTK_WINDOW_TOPLEVEL) continue;
    // The first visible toplevel is kept unless an active one turns up, which then replaces it.
    if (!parent || gtk_window_is_active(window)) parent = window;
  }
  g_list_free(all);
  return parent;
}

struct PickCall {
  std::function<void(std::vector<std::string>)> done;
  bool multiple = false;
};

void on_pick_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<PickCall*>(data);
  std::vector<std::string> paths;
  // Any response other than accept, such as cancel or closing the dialog, yields an empty list.
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      paths.emplace_back(static_cast<char*>(it->data));
      // Each filename is owned by the list, so it is freed after being copied.
      g_free(it->data);
    }
    g_slist_free(files);
    // If the request was for a single file, only the first path is kept.
    if (!call->multiple && paths.size() > 1) paths.resize(1);
  }
  // The callback is moved out before the holder and dialog are freed, so it runs after all
  // cleanup.
  auto done = std::move(call->done);
  delete call;
  g_object_unref(dialog);
  done(std::move(paths));
}

void add_filters(GtkFileChooser* chooser, const std::vector<plugins::FileFilter>& filters) {
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    // Extensions are given without the dot: "png" becomes the pattern "*.png".
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

class GtkDialogHost final : public plugins::DialogHost {
 public:
  void pick(const PickRequest& request, std::function<void(std::vector<std::string>)> done) override {
    GtkFileChooserAction action = request.mode == PickRequest::Mode::Save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.mode == PickRequest::Mode::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                                  : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = request.title;
    // An empty title is replaced with a default that matches the mode.
    if (title.empty()) title = request.mode == PickRequest::Mode::OpenFolder ? "Select Folder"
                               : request.mode == PickRequest::Mode::Save   ? "Save File" : "Open File";
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_window(), action, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (request.default_path) {
      // A save path that is not a directory preselects that file and fills in its base name, so
      // "/tmp/report.txt" shows "report.txt"; any other default path is opened as the starting
      // folder.
      if (request.mode == PickRequest::Mode::Save && !g_file_test(request.default_path->c_str(), G_FILE_TEST_IS_DIR)) {
        gtk_file_chooser_set_filename(chooser, request.default_path->c_str());
        std::unique_ptr<char, decltype(&g_free)> base(g_path_get_basename(request.default_path->c_str()), g_free);
        gtk_file_chooser_set_current_name(chooser, base.get());
      } else {
        gtk_file_chooser_set_current_folder(chooser, request.default_path->c_str());
      }
    }
    add_filters(chooser, request.filters);
    // The PickCall is freed in on_pick_response when the dialog responds.
    auto* call = new PickCall{std::move(done), request.multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(on_pick_response), call);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  void message(const MessageRequest& request, std::function<void(bool)> done) override {
    // Any kind other than "error" or "warning" shows an info dialog.
    GtkMessageType type = request.kind == "error" ? GTK_MESSAGE_ERROR
                          : request.kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkButtonsType buttons = request.buttons == MessageRequest::Buttons::YesNo      ? GTK_BUTTONS_YES_NO
                             : request.buttons == MessageRequest::Buttons::OkCancel ? GTK_BUTTONS_OK_CANCEL
                                                                                    : GTK_BUTTONS_OK;
    GtkWidget* dialog = gtk_message_dialog_new(parent_window(), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type, buttons, "%s", request.message.c_str());
    if (!request.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), request.title.c_str());
    auto* call = new std::function<void(bool)>(std::move(done));
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) {
                       auto* done = static_cast<std::function<void(bool)>*>(data);
                       auto callback = std::move(*done);
                       delete done;
                       gtk_widget_destroy(GTK_WIDGET(dialog));
                       // Yes and OK count as confirmation; No, Cancel or closing the dialog gives
                       // false.
                       callback(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                     }),
                     call);
    gtk_widget_show(dialog);
  }
};

}  // namespace

// Each call makes a new host; the host keeps no state between dialogs.
std::shared_ptr<plugins::DialogHost> gtk_dialog_host() { return std::make_shared<GtkDialogHost>(); }

}  // namespace platform::shell
