#include "host/platform/linux/desktop_window.hpp"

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

#include "core/app/downloads.hpp"
#include "host/platform/system_opener.hpp"

namespace velun {
namespace {

struct WindowContext {
  AppState* state = nullptr;
  Platform* platform = nullptr;
  DesktopOptions options;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  int exitCode = 0;
  int listener = 0;
  guint sleepSubscription = 0;
  GDBusConnection* systemBus = nullptr;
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

void DesktopPlatform::notify(const std::string& title, const std::string& body) {
  // Reminders ring from the core's ticker thread; the notification is shown from the main loop.
  auto* texts = new std::pair<std::string, std::string>(title, body);
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<std::pair<std::string, std::string>> owned(static_cast<std::pair<std::string, std::string>*>(data));
        NotifyNotification* note = notify_notification_new(owned->first.c_str(), owned->second.c_str(), nullptr);
        notify_notification_show(note, nullptr);
        g_object_unref(note);
        return G_SOURCE_REMOVE;
      },
      texts);
}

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

int runDesktopWindow(AppState& state, Platform& platform, const DesktopOptions& options) {
  WindowContext ctx;
  ctx.state = &state;
  ctx.platform = &platform;
  ctx.options = options;

  ctx.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(ctx.window), "ИИ-велунор");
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
  g_signal_connect(ctx.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  if (!options.smokeStyle.empty()) {
    WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(options.smokeStyle.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                              WEBKIT_USER_STYLE_LEVEL_AUTHOR, nullptr, nullptr);
    webkit_user_content_manager_add_style_sheet(webkit_web_view_get_user_content_manager(ctx.view), sheet);
    webkit_user_style_sheet_unref(sheet);
  }
  if (options.smokeScreenshot) {
    // The page says when its main screen is up; the picture is taken a moment later, on the main thread.
    ctx.listener = state.subscribe([&ctx](const AppEvent& event) {
      if (event.name == "page-ready") g_timeout_add(300, takeScreenshot, &ctx);
    });
  }

  webkit_web_view_load_uri(ctx.view, options.entryUrl.c_str());
  gtk_widget_show_all(ctx.window);

  // Asked after the page has started loading: the page needs none of it.
  ctx.systemBus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr);
  if (ctx.systemBus) {
    ctx.sleepSubscription = g_dbus_connection_signal_subscribe(
        ctx.systemBus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, onPrepareForSleep, &ctx, nullptr);
  }
  gtk_main();

  if (ctx.listener) state.unsubscribe(ctx.listener);
  if (ctx.systemBus) {
    if (ctx.sleepSubscription) g_dbus_connection_signal_unsubscribe(ctx.systemBus, ctx.sleepSubscription);
    g_object_unref(ctx.systemBus);
  }
  return ctx.exitCode;
}

}  // namespace velun
