#include "host/platform/linux/desktop_window.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "core/app/app_identity.hpp"
#include "core/app/autostart.hpp"
#include "core/app/downloads.hpp"
#include "host/platform/system_opener.hpp"

namespace velun {
namespace {

struct WindowContext {
  GtkApplication* app = nullptr;
  AppState* state = nullptr;
  Platform* platform = nullptr;
  DesktopOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exitCode = 0;
  int listener = 0;
  guint sleepSubscription = 0;
  GDBusConnection* systemBus = nullptr;
  int readyListener = 0;
  bool placeRestored = false;
  WindowPlace normal;  // the last size and place while neither maximised nor closing
  bool maximized = false;
};

// A render node is what a GPU driver offers; without one, GL is Mesa's software rasteriser.
bool hasGpu() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

bool insideApp(const WindowContext& ctx, const std::string& uri) {
  return uri.rfind(ctx.options.origin + "/", 0) == 0 || uri == ctx.options.origin;
}

// Links leave the window only for the system's handler, and only with the allowed schemes.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const std::string uri = webkit_uri_request_get_uri(request);
  const guint modifiers = webkit_navigation_action_get_modifiers(action);
  const bool opens_elsewhere = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ||
                               (modifiers & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (!opens_elsewhere && insideApp(*ctx, uri)) return FALSE;
  if (uri.rfind("about:", 0) == 0 && !opens_elsewhere) return FALSE;
  webkit_policy_decision_ignore(decision);
  const bool by_link = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
                       type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  const bool plain_press = (modifiers & (GDK_META_MASK | GDK_MOD1_MASK)) == 0 &&
                           webkit_navigation_action_get_mouse_button(action) <= 1;
  if (by_link && plain_press && isAllowedExternalUrl(uri)) {
    try {
      ctx->platform->openUrl(uri);
    } catch (const std::exception& error) {
      std::cerr << error.what() << "\n";
    }
  }
  return TRUE;
}

void saveScreenshot(GObject* source, GAsyncResult* result, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (surface && cairo_surface_write_to_png(surface, ctx->options.smokeScreenshot->c_str()) == CAIRO_STATUS_SUCCESS) {
    std::cout << "снимок окна: " << ctx->options.smokeScreenshot->string() << std::endl;
  } else {
    std::cerr << "снимок не получился" << (error ? std::string(": ") + error->message : "") << "\n";
    ctx->exitCode = 1;
  }
  if (surface) cairo_surface_destroy(surface);
  if (error) g_error_free(error);
  gtk_widget_destroy(ctx->window);
}

gboolean snapshotNow(gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  webkit_web_view_get_snapshot(ctx->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                               saveScreenshot, ctx);
  return G_SOURCE_REMOVE;
}

void afterFontsLoaded(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  // One more moment for the swapped faces to be painted.
  g_timeout_add(200, snapshotNow, data);
}

// Fonts arrive after the page reports ready (emoji only when one is shown), and a load may start only
// once the first has ended: the picture waits until none has been loading for a moment.
constexpr const char* kAwaitFonts = R"(
  for (let round = 0; round < 100; round++) {
    await document.fonts.ready;
    await new Promise((done) => setTimeout(done, 100));
    if (document.fonts.status === 'loaded') return true;
  }
  return false;)";

gboolean takeScreenshot(gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  webkit_web_view_call_async_javascript_function(ctx->view, kAwaitFonts, -1, nullptr,
                                                 nullptr, nullptr, nullptr, afterFontsLoaded, ctx);
  return G_SOURCE_REMOVE;
}

void onPrepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                       gpointer data) {
  gboolean going_to_sleep = TRUE;
  g_variant_get(parameters, "(b)", &going_to_sleep);
  if (!going_to_sleep) static_cast<WindowContext*>(data)->state->publish({"app-resumed", Json::object()});
}

// The page's own microphone for dictation, sound only; everything else any page asks for is refused
// (notifications come through the desktop, not the page).
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
  const auto* ctx = static_cast<WindowContext*>(data);
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    const char* uri = webkit_web_view_get_uri(view);
    const bool own = uri != nullptr && std::string(uri).rfind(ctx->options.origin + "/", 0) == 0;
    if (own && webkit_user_media_permission_is_for_audio_device(media) &&
        !webkit_user_media_permission_is_for_video_device(media)) {
      webkit_permission_request_allow(request);
      return TRUE;
    }
  }
  webkit_permission_request_deny(request);
  return TRUE;
}

gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<WindowContext*>(data)->state->publish({"app-resumed", Json::object()});
  return FALSE;
}

}  // namespace

DesktopPlatform::DesktopPlatform() { notify_init("ИИ-велунор"); }

DesktopPlatform::~DesktopPlatform() { notify_uninit(); }

void DesktopPlatform::openUrl(const std::string& url) { openWithSystem(url); }

void DesktopPlatform::openPath(const std::filesystem::path& path) { openFileWithSystem(path); }

namespace {

struct PendingNotice {
  ReminderNotice notice;
  const DesktopPlatform::ReminderAction* action;
};

struct NoticeButtons {
  std::string reminderId;
  const DesktopPlatform::ReminderAction* action;
};

void onNoticeButton(NotifyNotification* note, char* name, gpointer data) {
  const auto* buttons = static_cast<NoticeButtons*>(data);
  if (*buttons->action) (*buttons->action)(buttons->reminderId, std::string(name) == "done");
  notify_notification_close(note, nullptr);
}

bool serverShowsButtons() {
  GList* caps = notify_get_server_caps();
  bool buttons = false;
  for (GList* cap = caps; cap != nullptr; cap = cap->next) {
    if (std::string(static_cast<const char*>(cap->data)) == "actions") buttons = true;
  }
  g_list_free_full(caps, g_free);
  return buttons;
}

// On the main loop: libnotify's bus connection and the buttons' callbacks live there.
gboolean showNotice(gpointer data) {
  std::unique_ptr<PendingNotice> pending(static_cast<PendingNotice*>(data));
  const ReminderNotice& notice = pending->notice;
  NotifyNotification* note = notify_notification_new(notice.title.c_str(), notice.body.c_str(), kApplicationId);
  // The desktop groups it under our entry and shows our name and icon beside it.
  notify_notification_set_hint(note, "desktop-entry", g_variant_new_string(kApplicationId));
  if (!notice.reminderId.empty() && serverShowsButtons()) {
    notify_notification_set_category(note, "reminder");
    for (const auto& [name, label] : {std::pair{"done", "Сделано"}, std::pair{"snooze", "+15 мин"}}) {
      notify_notification_add_action(note, name, label, onNoticeButton,
                                     new NoticeButtons{notice.reminderId, pending->action},
                                     [](gpointer owned) { delete static_cast<NoticeButtons*>(owned); });
    }
  }
  // A notification with buttons must live until it is closed, or a press finds nobody to tell.
  g_signal_connect(note, "closed", G_CALLBACK(+[](NotifyNotification* closed, gpointer) { g_object_unref(closed); }),
                   nullptr);
  if (!notify_notification_show(note, nullptr)) g_object_unref(note);
  return G_SOURCE_REMOVE;
}

}  // namespace

void DesktopPlatform::notify(const std::string& title, const std::string& body) {
  notifyReminder({"", title, body});
}

// Reminders ring from the core's ticker thread; the notification is shown from the main loop.
void DesktopPlatform::notifyReminder(const ReminderNotice& notice) {
  g_idle_add(showNotice, new PendingNotice{notice, &action_});
}

std::optional<std::filesystem::path> DesktopPlatform::autostartFolder() const { return defaultAutostartFolder(); }

bool DesktopPlatform::notificationsAllowed(const std::string&) {
  // libnotify's bus connection is used from the main loop only, as `notify` does; the caller waits.
  using Answer = std::shared_ptr<std::promise<bool>>;
  auto answer = std::make_shared<std::promise<bool>>();
  std::future<bool> allowed = answer->get_future();
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Answer> owned(static_cast<Answer*>(data));
        (*owned)->set_value(notify_get_server_info(nullptr, nullptr, nullptr, nullptr) == TRUE);
        return G_SOURCE_REMOVE;
      },
      new Answer(answer));
  return allowed.wait_for(std::chrono::seconds(5)) == std::future_status::ready && allowed.get();
}

bool initDesktop(int& argc, char**& argv) { return gtk_init_check(&argc, &argv); }

namespace {

WindowPlace currentPlace(WindowContext& ctx) {
  WindowPlace place = ctx.normal;
  place.maximized = ctx.maximized;
  return place;
}

// Only a size the person chose is kept: a maximised window's own size is the screen's.
gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (ctx->maximized) return FALSE;
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_get_size(window, &ctx->normal.width, &ctx->normal.height);
  int x = 0;
  int y = 0;
  gtk_window_get_position(window, &x, &y);
  ctx->normal.x = x;
  ctx->normal.y = y;
  return FALSE;
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<WindowContext*>(data)->maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  return FALSE;
}

gboolean restorePlace(gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (ctx->placeRestored || !ctx->window || !ctx->options.loadPlace) return G_SOURCE_REMOVE;
  ctx->placeRestored = true;
  const auto place = ctx->options.loadPlace();
  if (!place) return G_SOURCE_REMOVE;
  GtkWindow* window = GTK_WINDOW(ctx->window);
  gtk_window_resize(window, place->width, place->height);
  if (place->x && place->y) gtk_window_move(window, *place->x, *place->y);
  if (place->maximized) gtk_window_maximize(window);
  return G_SOURCE_REMOVE;
}

// Kept as the window goes, whichever way it goes (closed, a signal, the smoke test's picture).
void onWindowDestroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (ctx->placeRestored && ctx->options.savePlace) ctx->options.savePlace(currentPlace(*ctx));
  ctx->window = nullptr;
}

gboolean onStopSignal(gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (ctx->window) gtk_widget_destroy(ctx->window);
  else g_application_quit(G_APPLICATION(ctx->app));
  return G_SOURCE_CONTINUE;
}

void createWindow(WindowContext& ctx) {
  ctx.window = gtk_application_window_new(ctx.app);
  gtk_window_set_title(GTK_WINDOW(ctx.window), "ИИ-велунор");
  gtk_window_set_icon_name(GTK_WINDOW(ctx.window), kApplicationId);
  gtk_window_set_default_size(GTK_WINDOW(ctx.window), 1100, 760);
  GdkGeometry hints{};
  hints.min_width = 360;
  hints.min_height = 560;
  gtk_window_set_geometry_hints(GTK_WINDOW(ctx.window), nullptr, &hints, GDK_HINT_MIN_SIZE);

  ctx.view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  // Without a GPU, WebKit composites the page's layers through software GL: no faster than drawing on
  // the CPU and some 70 MB heavier (layer buffers and the rasteriser's threads in both processes).
  if (!hasGpu()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(ctx.view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Dictation records from the page; the requests themselves are decided below.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(ctx.view), TRUE);
  gtk_container_add(GTK_CONTAINER(ctx.window), GTK_WIDGET(ctx.view));
  g_signal_connect(ctx.view, "decide-policy", G_CALLBACK(onDecidePolicy), &ctx);
  g_signal_connect(ctx.view, "permission-request", G_CALLBACK(onPermissionRequest), &ctx);
  g_signal_connect(ctx.window, "focus-in-event", G_CALLBACK(onFocusIn), &ctx);
  g_signal_connect(ctx.window, "configure-event", G_CALLBACK(onConfigure), &ctx);
  g_signal_connect(ctx.window, "window-state-event", G_CALLBACK(onWindowState), &ctx);
  g_signal_connect(ctx.window, "destroy", G_CALLBACK(onWindowDestroy), &ctx);

  if (!ctx.options.smokeStyle.empty()) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(ctx.options.smokeStyle.c_str(),
                                                              WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(ctx.view), sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  if (ctx.options.smokeScreenshot) {
    // The page says when its main screen is up; the picture is taken a moment later, on the main thread.
    ctx.listener = ctx.state->subscribe([&ctx](const AppEvent& event) {
      if (event.name == "page-ready") g_timeout_add(300, takeScreenshot, &ctx);
    });
  }
  // The stored place is read once the database is open, which may be before or after this.
  ctx.readyListener = ctx.state->subscribe([&ctx](const AppEvent& event) {
    if (event.name == "state" && event.data.value("ready", false) == true) g_idle_add(restorePlace, &ctx);
  });
  if (ctx.state->get("ready") == true) g_idle_add(restorePlace, &ctx);

  webkit_web_view_load_uri(ctx.view, ctx.options.entryUrl.c_str());
  gtk_widget_show_all(ctx.window);

  // Asked after the page has started loading: the page needs none of it.
  ctx.systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (ctx.systemBus) {
    ctx.sleepSubscription = g_dbus_connection_signal_subscribe(
        ctx.systemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForSleep, &ctx, nullptr);
  }
}

// The first start opens the window; every later start of the program only brings it forward.
void onActivate(GApplication*, gpointer data) {
  auto* ctx = static_cast<WindowContext*>(data);
  if (ctx->window) {
    gtk_window_present(GTK_WINDOW(ctx->window));
    return;
  }
  if (!ctx->view) createWindow(*ctx);
}

}  // namespace

struct DesktopApplication::Impl {
  GtkApplication* app = nullptr;
};

DesktopApplication::DesktopApplication() : impl_(new Impl) {
  impl_->app = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
}

DesktopApplication::~DesktopApplication() {
  g_object_unref(impl_->app);
  delete impl_;
}

bool DesktopApplication::raiseRunning() {
  GError* error = nullptr;
  if (!g_application_register(G_APPLICATION(impl_->app), nullptr, &error)) {
    std::cerr << "сессионная шина недоступна, окно откроется отдельно: " << error->message << "\n";
    g_error_free(error);
    return false;
  }
  if (!g_application_get_is_remote(G_APPLICATION(impl_->app))) return false;
  // Sends "activate" to the running one and waits until it went out; no argument goes with it.
  char name[] = "velunor";
  char* args[] = {name, nullptr};
  (void)g_application_run(G_APPLICATION(impl_->app), 1, args);
  return true;
}

int DesktopApplication::run(AppState& state, Platform& platform, const DesktopOptions& options) {
  WindowContext ctx;
  ctx.app = impl_->app;
  ctx.state = &state;
  ctx.platform = &platform;
  ctx.options = options;
  g_signal_connect(impl_->app, "activate", G_CALLBACK(onActivate), &ctx);
  const guint term = g_unix_signal_add(SIGTERM, onStopSignal, &ctx);
  const guint interrupt = g_unix_signal_add(SIGINT, onStopSignal, &ctx);

  char name[] = "velunor";
  char* args[] = {name, nullptr};
  (void)g_application_run(G_APPLICATION(impl_->app), 1, args);

  g_source_remove(term);
  g_source_remove(interrupt);
  if (ctx.listener) state.unsubscribe(ctx.listener);
  if (ctx.readyListener) state.unsubscribe(ctx.readyListener);
  if (ctx.systemBus) {
    if (ctx.sleepSubscription) g_dbus_connection_signal_unsubscribe(ctx.systemBus, ctx.sleepSubscription);
    g_object_unref(ctx.systemBus);
  }
  return ctx.exitCode;
}

}  // namespace velun
