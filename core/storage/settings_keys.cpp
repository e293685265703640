/*
 * Holds the catalogue of application settings with their defaults, and decides which keys are
 * secret. The two are independent: settingDefault searches the catalogue, while isSecretSetting
 * compares against its own fixed names. Repository asks isSecretSetting on both reading and
 * writing, so its answer for a key decides how that key's value is stored.
 */
#include "core/storage/settings_keys.hpp"

#include <algorithm>

namespace velun {

// Each entry is key, default, meaning. Defaults are text even for numbers and switches, as in
// "8765" or "1", and the views point at string literals, so they stay valid for the whole run. The
// vector is filled during static initialisation, so another file's static initialiser must not
// count on it being ready.
const std::vector<SettingKey> SETTINGS_KEYS = {
    {"current_profile_id", "", "программа в работе на этом устройстве"},
    {"device_id", "", "идентификатор устройства (создаётся один раз)"},
    {"test_mode", "0", "'1', пока включён тестовый режим"},
    {"device_name", "", "имя устройства в уведомлениях"},
    {"notify_here", "1", "'0' отключает напоминания на этом устройстве"},
    {"sync_server", "https://sync.velunor.app", "адрес сервера синхронизации"},
    {"sync_group", "", "группа синхронизации"},
    {"sync_key", "", "ключ группы (base64url)"},
    {"sync_last_pull", "0", "курсор получения"},
    {"sync_pull_own", "", "'1', пока после стирания не получены и свои строки с сервера"},
    {"sync_repull_v2", "", "'1' после однократного полного получения"},
    {"sync_failed", "", "сводка строк, которые не удалось применить (JSON)"},
    {"sync_last_at", "", "время последней синхронизации"},
    {"sync_row_failures", "", "сколько синхронизаций подряд не применилась строка (JSON)"},
    {"sync_refetch", "", "номера записей сервера, которые курсор прошёл, не взяв их: запрошу снова (JSON)"},
    {"sync_point", "0", "номер последней прочитанной записи с данными (не состояния устройства)"},
    {"sync_check", "", "таблицы, отправленные заново после сверки с другими устройствами (JSON)"},
    {"components_unsigned", "", "'1' разрешает неподписанные компоненты"},
    {"store_url", "https://store.velunor.app", "адрес магазина компонентов"},
    {"api_enabled", "", "'1' запускает локальный API"},
    {"api_port", "8765", "порт локального API"},
    {"api_network", "", "'1' слушает все интерфейсы"},
    {"api_token", "", "ключ локального API"},
    {"shop_parsers", "", "загруженные разборщики магазинов (JSON)"},
    {"shop_parsers_checked", "0", "время последней проверки разборщиков, мс"},
    {"ai_protocol", "openai", "протокол ИИ"},
    {"ai_base_url", "", "адрес шлюза ИИ"},
    {"ai_key", "", "ключ шлюза ИИ"},
    {"ai_model", "anthropic/claude-opus-5.5", "модель по умолчанию"},
    {"ai_reasoning", "", "настройка рассуждений"},
    {"ai_share", "", "'1' распространяет подключение ИИ на группу"},
    {"ai_shared_applied", "", "время последнего применённого общего подключения"},
    {"ai_managed_by", "", "компонент, который задал подключение"},
    {"ai_managed_label", "", "подпись этого подключения"},
    {"ai_models_cache", "", "список моделей"},
    {"chat_model", "", "модель чата"},
    {"chat_models_recent", "", "недавние модели чата"},
    {"ai_mode", "now", "now или later"},
    {"reply_attempts", "", "незавершённые разборы ожидающих реплик по их id (JSON)"},
    {"quick_presses", "", "последние нажатия быстрых кнопок и их ответы по id нажатия (JSON)"},
    {"search_model", "anthropic/claude-haiku-4.5", "модель поиска"},
    {"search_engine", "", "поисковик"},
    {"stt_base_url", "", "адрес распознавания речи"},
    {"stt_key", "", "ключ распознавания речи"},
    {"stt_model", "google/gemini-2.5-flash-lite", "модель распознавания речи"},
    {"update_checked_at", "", "последняя проверка обновлений"},
    {"update_dismissed", "", "отложенная версия"},
    {"update_last", "", "последний ответ об обновлении (JSON)"},
    {"update_last_error", "", "последняя ошибка проверки обновлений"},
    {"window_place", "", "размер и место окна при последнем закрытии (JSON)"},
    {"device_reported", "", "версия и дата, последними сообщённые в общие настройки"},
};

// An unknown key and a known key with an empty default give the same empty view, so the result
// cannot tell whether a key is listed: "api_port" gives "8765", while "api_token" and an unlisted
// key both give "".
std::string_view settingDefault(std::string_view key) {
  auto found = std::find_if(SETTINGS_KEYS.begin(), SETTINGS_KEYS.end(), [&](const SettingKey& k) { return k.key == key; });
  return found == SETTINGS_KEYS.end() ? std::string_view() : found->fallback;
}

// When a key is added here, values already stored in plain text still read back, because
// KeySecretKeeper returns unsealed text as it is; they become sealed at the next setSetting.
// Taking a key out makes getSetting return its sealed "enc:v1:" text as if it were the value.
bool isSecretSetting(std::string_view key) {
  return key == "ai_key" || key == "stt_key" || key == "sync_key" || key == "api_token";
}

}  // namespace velun
