/*
 * Launches the desktop's default application for a URI through GIO; a file path first becomes a
 * file URI, so both functions share one launch call and one way of failing.
 */
#include "host/platform/system_opener.hpp"

#include <gio/gio.h>

#include "core/common/errors.hpp"

namespace velun {

void openWithSystem(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string message = error ? error->message : "нет программы для этой ссылки";
    if (error) g_error_free(error);
    throw UserError("не открылось: " + message);
  }
}

void openFileWithSystem(const std::filesystem::path& path) {
  GFile* file = g_file_new_for_path(path.c_str());
  gchar* uri = g_file_get_uri(file);
  // Copied so the GLib string and the GFile are released before the launch, which may throw.
  std::string text = uri;
  g_free(uri);
  g_object_unref(file);
  openWithSystem(text);
}

}  // namespace velun
