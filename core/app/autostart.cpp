/*
 * Turns start-at-login on and off by writing or deleting one desktop entry file, and reads that
 * file back to tell the current state. Nothing is cached, so a switch made by the desktop itself
 * shows at the next query. Query and change agree only when they are given the same folder.
 */
#include "core/app/autostart.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/app/app_identity.hpp"
#include "core/common/errors.hpp"

namespace velun {
namespace fs = std::filesystem;
namespace {

fs::path entryFile(const fs::path& folder) { return folder / (std::string(kApplicationId) + ".desktop"); }

// A desktop entry's Exec quotes a path with spaces and escapes what the quotes would not hold.
std::string execArgument(const fs::path& executable) {
  const std::string text = executable.string();
  if (text.find_first_of(" \t\"'\\$`") == std::string::npos) return text;
  std::string quoted = "\"";
  // For the path /opt/a$b the file gets "/opt/a\\$b", with two backslashes before the dollar; a
  // backslash in the path becomes four.
  for (const char ch : text) {
    // The quoting escape is itself escaped once more by the file's string rule.
    if (ch == '\\') quoted += "\\\\\\\\";
    else if (ch == '"' || ch == '`' || ch == '$') quoted += std::string("\\\\") + ch;
    else quoted += ch;
  }
  return quoted + "\"";
}

}  // namespace

fs::path defaultAutostartFolder() {
  // A relative XDG_CONFIG_HOME is passed over, as the base directory standard requires absolute
  // paths.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/') return fs::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return fs::path(home ? home : "/") / ".config" / "autostart";
}

bool autostartEnabled(const fs::path& folder) {
  std::ifstream in(entryFile(folder));
  if (!in) return false;
  // The desktop's own settings may have switched the entry off instead of removing it.
  for (std::string line; std::getline(in, line);) {
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  }
  return true;
}

void setAutostart(const fs::path& folder, bool on, const fs::path& executable) {
  const fs::path file = entryFile(folder);
  std::error_code error;
  if (!on) {
    // Removing an entry that is not there is no error, so switching off twice succeeds.
    fs::remove(file, error);
    if (error) throw UserError("не удалось убрать " + file.string() + ": " + error.message());
    return;
  }
  // The result is not checked here: without the folder the stream below fails to open, and that
  // throws.
  fs::create_directories(folder, error);
  std::ostringstream entry;
  entry << "[Desktop Entry]\n"
        << "Type=Application\n"
        << "Name=ИИ-велунор\n"
        << "Comment=Дневник самоконтроля: напоминания звонят, пока он запущен\n"
        << "Exec=" << execArgument(executable) << "\n"
        << "Icon=" << kApplicationId << "\n"
        << "Terminal=false\n"
        << "X-GNOME-Autostart-enabled=true\n";
  // It lies beside the entry, hence on the same file system, so the rename replaces the old entry
  // in one step and no reader meets a half-written one.
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << entry.str();
    if (!out.flush()) throw UserError("не удалось записать " + file.string());
  }
  fs::rename(temporary, file, error);
  if (error) {
    fs::remove(temporary, error);
    throw UserError("не удалось записать " + file.string() + ": " + error.message());
  }
}

}  // namespace velun
