#pragma once

#include <string>

#include "core/common/json.hpp"
#include "core/sync/sync_engine.hpp"

namespace velun {

/// The settings screen's status line for a sync status of this run ({ok, at, sent, received, failed,
/// failedFirst} or {ok: false, at, error}); "ещё не синхронизировалось в этом запуске" without one.
[[nodiscard]] std::string syncStatusText(const Json& status);

/// A sync's outcome as the status the application keeps (`syncStatus`), stamped `at`.
[[nodiscard]] Json syncStatusOf(const SyncOutcome& outcome, const std::string& at);

/// "Группа создана, отправлено записей: n."
[[nodiscard]] std::string createdText(const SyncOutcome& outcome);
/// "Готово: получено записей n."
[[nodiscard]] std::string joinedText(const SyncOutcome& outcome);
/// What a move to another relay did: "Адрес тот же — ничего не менялось." or "Перенесено на новый адрес…".
[[nodiscard]] std::string movedText(const Json& result);

}  // namespace velun
