/*
 * Builds the reminder tab's data from two stored settings and the latest schedule info, and writes
 * changes back to the same settings.
 */
#include "core/reminders/notify_settings.hpp"

#include "core/common/text.hpp"

namespace velun {

std::string scheduleSummary(const Json& info) {
  if (!info.is_object()) return "";
  // An error wins over the count, even when `here` is true.
  if (info.contains("error")) return "ошибка: " + info.value("error", std::string());
  if (info.value("here", false)) return "в расписании: " + std::to_string(info.value("scheduled", 0));
  return "на этом устройстве не звонят";
}

Json notifySettingsView(const Repository& repo, const Json& info) {
  // Unset counts as on; only a stored "0" turns it off.
  return Json{{"notifyHere", repo.getSetting("notify_here", "1") != "0"},
              {"deviceName", repo.getSetting("device_name")},
              {"summary", scheduleSummary(info)}};
}

void saveNotifySettings(Repository& repo, const Json& changes) {
  // A missing or wrongly typed field leaves its stored value alone.
  if (changes.contains("notifyHere") && changes["notifyHere"].is_boolean()) {
    repo.setSetting("notify_here", changes["notifyHere"].get<bool>() ? "1" : "0");
  }
  if (changes.contains("deviceName") && changes["deviceName"].is_string()) {
    repo.setSetting("device_name", trim(changes["deviceName"].get<std::string>()));
  }
}

}  // namespace velun
