/*
 * Turns sync results into the Russian lines a person reads. A SyncOutcome becomes either a one-off
 * sentence or, through syncStatusOf, a status object that syncStatusText later renders; movedText
 * reads the object returned by switchServer. Nothing is stored here.
 */
#include "core/sync/sync_texts.hpp"

#include "core/common/time.hpp"

namespace velun {
namespace {

// An absent key counts as 0.
std::string count(const Json& object, const char* key) { return std::to_string(object.value(key, 0)); }

}  // namespace

std::string syncStatusText(const Json& status) {
  if (!status.is_object()) return "ещё не синхронизировалось в этом запуске";
  const std::string at = "в " + clockTime(status.value("at", std::string()));
  // A status without `ok` reads as an error too, so whoever builds a successful one must set it.
  if (status.value("ok", false) != true) return at + " ошибка: " + status.value("error", std::string());
  std::string line = at + ": отправлено " + count(status, "sent") + ", получено " + count(status, "received");
  if (status.value("failed", 0) > 0) {
    const Json first = status.value("failedFirst", Json());
    line += " · не применено: " + count(status, "failed");
    if (first.is_object()) {
      // An item that never opened has no table to name.
      const std::string table = first.value("table", std::string());
      // With failed = 2 and a first failure {table: "events", error: "x"}, the line gains " · не
      // применено: 2 (events: x)".
      line += " (" + (table.empty() ? "" : table + ": ") + first.value("error", std::string()) + ")";
    }
    line += " — повторю при следующей синхронизации";
  }
  return line;
}

Json syncStatusOf(const SyncOutcome& outcome, const std::string& at) {
  return Json{{"ok", true},
              {"at", at},
              {"sent", outcome.sent},
              {"received", outcome.received},
              {"failed", outcome.failed},
              {"failedFirst", outcome.failedFirst}};
}

std::string createdText(const SyncOutcome& outcome) {
  return "Группа создана, отправлено записей: " + std::to_string(outcome.sent) + ".";
}

std::string joinedText(const SyncOutcome& outcome) { return "Готово: получено записей " + std::to_string(outcome.received) + "."; }

std::string movedText(const Json& result) {
  if (result.value("same", false) == true) return "Адрес тот же — ничего не менялось.";
  std::string text = "Перенесено на новый адрес";
  // `existed` defaults to true, so this note appears only when the move explicitly reported
  // registering the group on the new relay.
  if (result.value("existed", true) == false) text += " (группа заведена заново тем же ключом)";
  text += ": отправлено " + count(result, "sent") + ", получено " + count(result, "received");
  if (result.value("failed", 0) > 0) text += ", не применено " + count(result, "failed");
  return text + ". Ссылка и QR — уже с новым адресом.";
}

}  // namespace velun
