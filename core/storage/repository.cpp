/*
 * Reads and writes rows through the shared database, stamping changes with the local time and this
 * device's id. open() has to run first: it migrates the schema, settles the device id that sync()
 * puts into each stamp, then loads test mode. Settings live in one table, where secret values are
 * sealed on the way in and opened on the way out. Copies share the database and device id, while
 * test mode sits in each copy's own context.
 */
#include "core/storage/repository.hpp"

#include <algorithm>
#include <array>

#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/storage/migrations.hpp"
#include "core/storage/schema.hpp"
#include "core/storage/secret_keeper.hpp"
#include "core/storage/settings_keys.hpp"

namespace velun {
namespace {

constexpr std::array<std::string_view, 7> kTestMarkedTables = {"events",     "messages",    "attachments", "documents",
                                                               "hypotheses", "predictions", "reminders"};

// SQL placeholders cannot stand for identifiers, so softDelete splices the table name into its
// statement and relies on this check to reject unknown names first.
void requireSyncTable(std::string_view table) {
  if (!isSyncTable(table) && !isComponentTableName(table)) {
    throw std::invalid_argument("не синхронизируемая таблица: " + std::string(table));
  }
}

}  // namespace

bool isTestMarkedTable(std::string_view table) {
  return std::find(kTestMarkedTables.begin(), kTestMarkedTables.end(), table) != kTestMarkedTables.end() ||
         table == "goals";
}

Repository::Repository(std::shared_ptr<RepoShared> shared, RepoContext context)
    : shared_(std::move(shared)), context_(std::move(context)) {}

void Repository::open() {
  runMigrations(db(), clock());
  // A process that died inside a received-rows phase would otherwise leave capture switched off.
  db().execute("UPDATE sync_flag SET applying = 0 WHERE applying <> 0");

  context_.testMode = false;
  // An absent id and a stored empty one both lead to a new id, which is saved so that later starts
  // reuse it.
  std::string device = getSetting("device_id");
  if (device.empty()) {
    device = newId();
    setSetting("device_id", device);
  }
  shared_->deviceId = device;
  loadTestMode();
}

std::string Repository::nowIso() const { return localIsoTime(now()); }

Stamp Repository::sync() const { return Stamp{nowIso(), deviceId()}; }

std::string Repository::getSetting(std::string_view key, std::string_view fallback) const {
  auto row = db().selectOne("SELECT value FROM settings WHERE key = ?", {key});
  // The caller's fallback serves only a missing row: a stored null or empty text reads as ""
  // whatever the fallback. The defaults in SETTINGS_KEYS are not consulted here.
  if (!row) return std::string(fallback);
  const Json& value = (*row)["value"];
  if (!value.is_string()) return value.is_null() ? std::string() : value.dump();
  std::string text = value.get<std::string>();
  if (isSecretSetting(key) && !text.empty() && shared_->secrets) {
    // A value that will not open (its device key is gone) reads as unset rather than as ciphertext.
    return shared_->secrets->open(text, key).value_or(std::string());
  }
  return text;
}

void Repository::setSetting(std::string_view key, std::optional<std::string_view> value) {
  std::string text(value.value_or(""));
  // The key doubles as the seal's label, so getSetting must open the value under the same key.
  // Empty text is stored unsealed, and a null value becomes empty text rather than removing the
  // row.
  if (isSecretSetting(key) && !text.empty() && shared_->secrets) text = shared_->secrets->seal(text, key);
  db().execute("INSERT INTO settings (key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
               {key, text});
}

bool Repository::loadTestMode() {
  context_.testMode = getSetting("test_mode") == "1";
  return context_.testMode;
}

void Repository::setTestMode(bool on) {
  context_.testMode = on;
  setSetting("test_mode", on ? "1" : "0");
}

void Repository::markTest(std::string_view table, std::string_view id, std::optional<bool> explicit_flag) {
  // An explicit false wins over test mode, and a call that marks nothing returns before the table
  // name is checked.
  const bool mark = explicit_flag.value_or(context_.testMode);
  if (!mark) return;
  if (!isTestMarkedTable(table) && !isComponentTableName(table)) {
    throw std::invalid_argument("у таблицы нет тестовой отметки: " + std::string(table));
  }
  if (!db().holdsWriter()) throw std::logic_error("тестовая отметка вне записи строки");
  db().execute("UPDATE " + std::string(table) + " SET is_test = 1 WHERE id = ?", {id});
}

void Repository::softDelete(std::string_view table, std::string_view id) {
  requireSyncTable(table);
  Stamp stamp = sync();
  db().execute("UPDATE " + std::string(table) + " SET deleted = 1, updated_at = ?, device_id = ? WHERE id = ?",
               {stamp.updated_at, stamp.device_id, id});
}

std::optional<Row> Repository::findByPrefix(std::string_view source, std::string_view prefix) const {
  if (!isIdPrefix(prefix)) return std::nullopt;
  std::string pattern = toLowerText(prefix) + "%";
  // Two rows are enough to tell a unique match from an ambiguous one, so a prefix shared by
  // several live ids yields nothing, just like a prefix without a match.
  auto rows = db().select("SELECT * FROM " + std::string(source) +
                              " WHERE id LIKE ? AND deleted = 0 AND profile_id = ? LIMIT 2",
                          {pattern, profileId()});
  if (rows.size() != 1) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace velun
