#pragma once

#include <string>

#include "core/storage/repository.hpp"

namespace velun {

/// The "Напоминания" tab: {notifyHere, deviceName, summary}; `info` is the last `remindersInfo`.
[[nodiscard]] Json notifySettingsView(const Repository& repo, const Json& info);

/// What the tab shows while no test ran: "ошибка: …", "в расписании: n" or "на этом устройстве не звонят".
[[nodiscard]] std::string scheduleSummary(const Json& info);

/// Stores what the tab changed: `notifyHere` (yes/no) as "1"/"0", `deviceName` trimmed.
void saveNotifySettings(Repository& repo, const Json& changes);

}  // namespace velun
