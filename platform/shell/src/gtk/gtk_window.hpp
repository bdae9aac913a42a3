// One window of the gtk backend: a GtkWindow holding an overlay with the window's web view, and the
// bridge between that view and its current Page. Loop thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/shell/app.hpp"
#include "platform/shell/context.hpp"
#include "platform/shell/window.hpp"

namespace platform::shell::gtk {

// What a window needs to know about the web side, shared by every window of the backend.
struct WebSetup {
  WebKitWebContext* context = nullptr;
  std::string start_uri;                // what the window's view loads first
  std::vector<std::string> local_prefixes;  // a view whose URI starts with one of these shows our content
  std::vector<std::string> page_scripts;    // document-start scripts for local pages
};

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(App app, const WindowConfig& config, const WebSetup& web, const Icon& icon,
                 std::function<void(std::string_view label)> on_destroyed);
  ~GtkShellWindow() override;

  void present_at_start();
  void destroy();  // without the destroyed callback (the backend is shutting down)

  std::string_view label() const override { return label_; }
  WindowResult<void> set_size(LogicalSize size) override;
  WindowResult<void> set_min_size(std::optional<LogicalSize> size) override;
  WindowResult<PhysicalSize> inner_size() override;
  WindowResult<PhysicalSize> outer_size() override;
  WindowResult<double> scale_factor() override;
  WindowResult<void> set_always_on_top(bool on) override;
  WindowResult<bool> is_always_on_top() override;
  WindowResult<bool> is_maximized() override;
  WindowResult<bool> is_visible() override;
  WindowResult<bool> is_focused() override;
  WindowResult<std::string> title() override;
  WindowResult<void> show() override;
  WindowResult<void> unminimize() override;
  WindowResult<void> set_focus() override;
  WindowResult<void> start_dragging() override;
  WindowResult<void> start_resize_dragging(ResizeDirection direction) override;
  WindowResult<void> toggle_maximize() override;

  GtkWindow* gtk_window() const { return window_; }
  GtkOverlay* overlay() const { return overlay_; }
  WebKitWebView* view() const { return view_; }

 private:
  struct Link;  // how idle callbacks and signal handlers find a window that may be gone

  void connect_signals();
  void on_committed();
  void on_message(const std::string& text);
  static void queue_flush(std::shared_ptr<Link> link);
  void flush();
  void on_configure();
  bool is_local(const char* uri) const;
  struct Press {
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  };
  std::optional<Press> current_press() const;

  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_configure_event(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
  static void on_scale(GObject*, GParamSpec*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static gboolean on_permission(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);

  App app_;
  std::string label_;
  WebSetup web_;
  std::function<void(std::string_view)> on_destroyed_;
  std::shared_ptr<Link> link_;

  GtkWindow* window_ = nullptr;
  GtkOverlay* overlay_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;

  std::shared_ptr<Page> page_;
  bool flush_scheduled_ = false;
  bool keep_above_ = false;
  bool destroyed_ = false;
  std::optional<Press> press_;
  PhysicalSize last_size_;
  PhysicalPosition last_position_;
};

// A pixbuf of an RGBA icon (nullptr when it is empty or malformed); the caller unrefs it.
GdkPixbuf* pixbuf_of(const Icon& icon);

}  // namespace platform::shell::gtk
