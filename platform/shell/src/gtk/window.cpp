/*
 * Implements one gtk window. The constructor builds a toplevel containing an overlay with a web
 * view. The view's own content manager injects the local page scripts and receives IPC messages
 * from the page. Each committed load opens a fresh Page from the App; the page's wakeups queue
 * idle callbacks that evaluate its outgoing batches in the view, and incoming script messages go
 * to App::receive. The shared Link is cleared when the window is destroyed, so late idle callbacks
 * and wakeups find no window. The last recorded button press supplies the data that move and
 * resize drags need. Resize, move, focus, scale, close and destroy events are forwarded to the App
 * under the window's label.
 */
#include <jsc/jsc.h>

#include <algorithm>
#include <cmath>

#include "../log.hpp"
#include "gtk_window.hpp"
#include "platform/shell/protocol.hpp"

namespace platform::shell::gtk {

// Idle callbacks and page wakeups hold this rather than the window; destroy() and on_destroy() set
// window to null, and they then skip their work.
struct GtkShellWindow::Link {
  GtkShellWindow* window = nullptr;
};

namespace {

template <class T>
WindowResult<T> fail(std::string text) {
  return std::unexpected(std::move(text));
}

// The final return is reached only for values outside the listed directions.
GdkWindowEdge edge_of(ResizeDirection direction) {
  switch (direction) {
    case ResizeDirection::East: return GDK_WINDOW_EDGE_EAST;
    case ResizeDirection::North: return GDK_WINDOW_EDGE_NORTH;
    case ResizeDirection::NorthEast: return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeDirection::NorthWest: return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeDirection::South: return GDK_WINDOW_EDGE_SOUTH;
    case ResizeDirection::SouthEast: return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeDirection::SouthWest: return GDK_WINDOW_EDGE_SOUTH_WEST;
    case ResizeDirection::West: return GDK_WINDOW_EDGE_WEST;
  }
  return GDK_WINDOW_EDGE_SOUTH_EAST;
}

// Rounds to the nearest pixel with halves away from zero, and keeps at least 1: 799.5 gives 800,
// and 0.4 gives 1.
int logical_pixels(double value) { return std::max(1, static_cast<int>(std::lround(value))); }

}  // namespace

GdkPixbuf* pixbuf_of(const Icon& icon) {
  // The pixel data must be exactly width × height × 4 bytes, counted in size_t; a 16×16 icon needs
  // 1024.
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4) return nullptr;
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  // Rows are packed at width × 4 bytes with 8-bit channels and alpha. The pixbuf keeps its own
  // reference to the bytes, so dropping this one is fine.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

GtkShellWindow::GtkShellWindow(App app, const WindowConfig& config, const WebSetup& web, const Icon& icon,
                               std::function<void(std::string_view)> on_destroyed)
    : app_(std::move(app)),
      label_(config.label),
      web_(web),
      on_destroyed_(std::move(on_destroyed)),
      link_(std::make_shared<Link>(Link{this})) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, logical_pixels(config.inner_size.width), logical_pixels(config.inner_size.height));
  gtk_window_set_resizable(window_, TRUE);
  if (GdkPixbuf* pixbuf = pixbuf_of(icon)) {
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }
  // With no minimum configured, the hint becomes 1×1.
  set_min_size(config.min_inner_size);

  // Only the window's own view gets the IPC handler and the local page scripts.
  content_ = webkit_user_content_manager_new();
  std::vector<std::string> patterns;
  // Each local prefix becomes a match pattern by adding "*", so that only pages under our own
  // addresses get the scripts.
  for (const auto& prefix : web_.local_prefixes) patterns.push_back(prefix + "*");
  std::vector<const char*> allow;
  for (const auto& p : patterns) allow.push_back(p.c_str());
  // WebKit expects the allow list as a null-terminated array; its pointers point into patterns,
  // which outlives the loop.
  allow.push_back(nullptr);
  for (const auto& source : web_.page_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
  }
  // The signal is detailed by the handler name and is connected before the handler is registered,
  // so no message arrives unhandled.
  g_signal_connect(content_, ("script-message-received::" + std::string(protocol::webkit_handler)).c_str(),
                   G_CALLBACK(on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content_, std::string(protocol::webkit_handler).c_str());

  // Every view shares the backend's web context but gets this window's own content manager.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_.context, "user-content-manager",
                                       content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);

  overlay_ = GTK_OVERLAY(gtk_overlay_new());
  gtk_container_add(GTK_CONTAINER(overlay_), GTK_WIDGET(view_));
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(overlay_));
  // Signals are connected before the first load, so the commit of the start page reaches
  // on_committed.
  connect_signals();
  webkit_web_view_load_uri(view_, web_.start_uri.c_str());
}

// The content manager was created by the constructor and is owned here; the window widgets go
// through destroy().
GtkShellWindow::~GtkShellWindow() {
  destroy();
  if (content_) g_object_unref(content_);
}

void GtkShellWindow::connect_signals() {
  // Without these masks the view would not report button events, and current_press() would never
  // have a press.
  gtk_widget_add_events(GTK_WIDGET(view_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure_event), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus), this);
  g_signal_connect(window_, "notify::scale-factor", G_CALLBACK(on_scale), this);
}

void GtkShellWindow::present_at_start() {
  // show_all also shows the overlay and view, which plain gtk_widget_show on the window would
  // leave hidden.
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
}

void GtkShellWindow::destroy() {
  // Clearing the link first makes pending flushes and wakeups no-ops, even when the widget is
  // already gone.
  link_->window = nullptr;
  if (page_) page_->close();
  page_.reset();
  // A second call, or one after on_destroy, stops here after the page steps, which are harmless to
  // repeat.
  if (destroyed_ || !window_) return;
  destroyed_ = true;
  // Handlers are disconnected before the widget is destroyed, so on_destroy does not run and
  // on_destroyed is not called.
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
}

bool GtkShellWindow::is_local(const char* uri) const {
  if (!uri) return false;
  std::string_view text(uri);
  return std::ranges::any_of(web_.local_prefixes, [&](const std::string& p) { return text.starts_with(p); });
}

// --- pages ---------------------------------------------------------------------------------------

void GtkShellWindow::on_committed() {
  // Each committed load replaces the page: the old one is closed, and a new one is opened with the
  // label as both names and with the committed address's locality.
  if (page_) page_->close();
  PageInfo info{label_, label_, is_local(webkit_web_view_get_uri(view_))};
  std::weak_ptr<Link> weak = link_;
  page_ = app_.open_page(info, [weak] {
    // Holding only a weak pointer, a wakeup after the window and every pending idle callback are
    // gone does nothing.
    if (auto link = weak.lock()) queue_flush(std::move(link));  // any thread: the loop flushes
  });
}

void GtkShellWindow::queue_flush(std::shared_ptr<Link> link) {
  // The heap copy of the shared pointer keeps Link alive until the callback has run once; the
  // destroy notify then deletes it.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        if (auto* window = (*static_cast<std::shared_ptr<Link>*>(data))->window) window->flush();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Link>(std::move(link)),
      [](gpointer data) { delete static_cast<std::shared_ptr<Link>*>(data); });
}

void GtkShellWindow::flush() {
  // Several wakeups can queue several flushes; those that find no page or no batch return here.
  if (!page_) return;
  auto batch = page_->take_batch();
  if (!batch) return;
  // The batch text becomes the argument of a call to the page's receiver: a receiver r with text
  // [1] gives "r([1]);".
  std::string script = std::string(protocol::page_receiver) + "(" + batch->text + ");";
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
  // Remaining batches are sent from a new idle callback rather than a loop, so other main-loop
  // events run in between.
  if (batch->more) queue_flush(link_);
}

void GtkShellWindow::on_message(const std::string& text) {
  // Messages that arrive before the first commit or after destruction are dropped.
  if (!page_) return;
  app_.receive(page_, text);
}

void GtkShellWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Only string messages are handled; any other value is ignored.
  if (!value || !jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  static_cast<GtkShellWindow*>(self)->on_message(text ? text : "");
  g_free(text);
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // Only the commit opens a new page, so a page exists from the moment the new document's address
  // is known.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<GtkShellWindow*>(self)->on_committed();
}

// The main view stays on our own content: other addresses are neither shown nor opened in new
// windows (the opener's page script hands allowed links to the system).
gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  // A navigation to a local address or about:blank goes ahead; other decision types keep WebKit's
  // default because FALSE is returned.
  auto* window = static_cast<GtkShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (window->is_local(uri) || (uri && std::string_view(uri) == "about:blank")) return FALSE;
  detail::log_line(std::string("refused a navigation of window ") + window->label_ + " to " + (uri ? uri : "?"));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkShellWindow::on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
#if WEBKIT_CHECK_VERSION(2, 42, 0)
  // Only when built against WebKit 2.42 or later, and only for clipboard requests from a local
  // page; every other request is denied.
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request) && window->is_local(webkit_web_view_get_uri(view))) {
    webkit_permission_request_allow(request);
    return TRUE;
  }
#endif
  webkit_permission_request_deny(request);
  return TRUE;
}

// --- window events -------------------------------------------------------------------------------

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  // Only single presses are recorded, with their root coordinates and time, which the window
  // manager needs to start a drag.
  if (event->type == GDK_BUTTON_PRESS)
    static_cast<GtkShellWindow*>(self)->press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page gets the press as well
}

gboolean GtkShellWindow::on_button_release(GtkWidget*, GdkEventButton*, gpointer self) {
  // Any release clears the press, so a drag requested after the button is up fails.
  static_cast<GtkShellWindow*>(self)->press_.reset();
  return FALSE;
}

std::optional<GtkShellWindow::Press> GtkShellWindow::current_press() const { return press_; }

void GtkShellWindow::on_configure() {
  // Only changes are reported. The position is converted like the size: at scale 2, a logical
  // position of (100, 50) is reported as (200, 100).
  auto size = inner_size();
  if (size && *size != last_size_) {
    last_size_ = *size;
    app_.window_event(label_, window_event::Resized{*size});
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window_));
  PhysicalPosition position{x * scale, y * scale};
  if (position != last_position_) {
    last_position_ = position;
    app_.window_event(label_, window_event::Moved{position});
  }
}

gboolean GtkShellWindow::on_configure_event(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkShellWindow*>(self)->on_configure();
  return FALSE;
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->app_.window_event(window->label_, window_event::CloseRequested{});
  // FALSE lets GTK go on and destroy the window, so the App learns of the close but cannot refuse
  // it here.
  return FALSE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // Runs only when GTK destroys the window by other means, because destroy() disconnects this
  // handler first.
  if (window->destroyed_) return;
  window->destroyed_ = true;
  window->link_->window = nullptr;
  if (window->page_) window->page_->close();
  window->page_.reset();
  // The label and callback are copied first, since on_destroyed may delete this window.
  std::string label = window->label_;
  auto on_destroyed = window->on_destroyed_;
  window->app_.window_event(label, window_event::Destroyed{});
  if (on_destroyed) on_destroyed(label);  // may delete the window later; nothing of it is used after
}

gboolean GtkShellWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  // in is nonzero for focus-in and zero for focus-out, since both signals share this handler.
  window->app_.window_event(window->label_, window_event::Focused{event->in != 0});
  return FALSE;
}

void GtkShellWindow::on_scale(GObject*, GParamSpec*, gpointer self) {
  auto* window = static_cast<GtkShellWindow*>(self);
  window->app_.window_event(window->label_,
                            window_event::ScaleFactorChanged{double(gtk_widget_get_scale_factor(GTK_WIDGET(window->window_)))});
  // A scale change alters the physical size and position, so these are checked again.
  window->on_configure();
}

// --- Window --------------------------------------------------------------------------------------

WindowResult<void> GtkShellWindow::set_size(LogicalSize size) {
  // Every operation below fails with this message once the window is closed, except the queries
  // that return false.
  if (destroyed_) return fail<void>("the window is closed");
  gtk_window_resize(window_, logical_pixels(size.width), logical_pixels(size.height));
  return {};
}

WindowResult<void> GtkShellWindow::set_min_size(std::optional<LogicalSize> size) {
  if (destroyed_) return fail<void>("the window is closed");
  GdkGeometry hints{};
  hints.min_width = size ? logical_pixels(size->width) : 1;
  hints.min_height = size ? logical_pixels(size->height) : 1;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  return {};
}

WindowResult<PhysicalSize> GtkShellWindow::inner_size() {
  if (destroyed_) return fail<PhysicalSize>("the window is closed");
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  // GTK reports logical pixels times an integer scale: 800×600 at scale 2 gives 1600×1200.
  auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  return PhysicalSize{static_cast<std::uint32_t>(width) * scale, static_cast<std::uint32_t>(height) * scale};
}

WindowResult<PhysicalSize> GtkShellWindow::outer_size() {
  if (destroyed_) return fail<PhysicalSize>("the window is closed");
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  // Before the window is realized there is no GdkWindow and no frame, so the inner size stands in.
  if (!gdk) return inner_size();
  GdkRectangle frame{};
  // The frame extents include the window manager's decorations.
  gdk_window_get_frame_extents(gdk, &frame);
  auto scale = static_cast<std::uint32_t>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
  return PhysicalSize{static_cast<std::uint32_t>(frame.width) * scale, static_cast<std::uint32_t>(frame.height) * scale};
}

WindowResult<double> GtkShellWindow::scale_factor() {
  if (destroyed_) return fail<double>("the window is closed");
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

WindowResult<void> GtkShellWindow::set_always_on_top(bool on) {
  if (destroyed_) return fail<void>("the window is closed");
  gtk_window_set_keep_above(window_, on);
  keep_above_ = on;
  return {};
}

// Reports the last value set here, not the window manager's state, and works even after close.
WindowResult<bool> GtkShellWindow::is_always_on_top() { return keep_above_; }

WindowResult<bool> GtkShellWindow::is_maximized() {
  if (destroyed_) return fail<bool>("the window is closed");
  return gtk_window_is_maximized(window_) != 0;
}

WindowResult<bool> GtkShellWindow::is_visible() {
  if (destroyed_) return false;
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != 0;
}

WindowResult<bool> GtkShellWindow::is_focused() {
  if (destroyed_) return false;
  return gtk_window_is_active(window_) != 0;
}

WindowResult<std::string> GtkShellWindow::title() {
  if (destroyed_) return fail<std::string>("the window is closed");
  const char* text = gtk_window_get_title(window_);
  return std::string(text ? text : "");
}

WindowResult<void> GtkShellWindow::show() {
  if (destroyed_) return fail<void>("the window is closed");
  gtk_widget_show(GTK_WIDGET(window_));
  return {};
}

WindowResult<void> GtkShellWindow::unminimize() {
  if (destroyed_) return fail<void>("the window is closed");
  gtk_window_deiconify(window_);
  return {};
}

WindowResult<void> GtkShellWindow::set_focus() {
  if (destroyed_) return fail<void>("the window is closed");
  // Presenting also shows and raises the window, not only focusing it.
  gtk_window_present(window_);
  return {};
}

WindowResult<void> GtkShellWindow::start_dragging() {
  if (destroyed_) return fail<void>("the window is closed");
  // This works only while the press that the page script reacted to is still held; after a
  // release, none is recorded.
  auto press = current_press();
  if (!press) return fail<void>("no pointer button is down");
  gtk_window_begin_move_drag(window_, static_cast<gint>(press->button), static_cast<gint>(press->x_root),
                             static_cast<gint>(press->y_root), press->time);
  press_.reset();  // the window manager has the pointer now; GTK sees no release
  return {};
}

WindowResult<void> GtkShellWindow::start_resize_dragging(ResizeDirection direction) {
  if (destroyed_) return fail<void>("the window is closed");
  auto press = current_press();
  if (!press) return fail<void>("no pointer button is down");
  gtk_window_begin_resize_drag(window_, edge_of(direction), static_cast<gint>(press->button),
                               static_cast<gint>(press->x_root), static_cast<gint>(press->y_root), press->time);
  press_.reset();
  return {};
}

// Chooses unmaximize or maximize from GTK's current state, so two quick calls may both see the old
// state.
WindowResult<void> GtkShellWindow::toggle_maximize() {
  if (destroyed_) return fail<void>("the window is closed");
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
  return {};
}

}  // namespace platform::shell::gtk
