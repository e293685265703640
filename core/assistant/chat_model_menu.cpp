/*
 * Builds the chat's model picker and records what is picked in it. Choosing writes two settings:
 * the override, left empty while the chat follows the default, and the list of recent ids. The
 * menu and the chip only read them, so a choice shows up the next time either is built. Menu
 * entries come from the cached model list, while recent ids are kept apart from it and may outlive
 * their place there.
 */
#include "core/assistant/chat_model_menu.hpp"

#include <algorithm>
#include <vector>

#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_list.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// Reads the setting leniently: a value that is not an array gives an empty list, and entries that
// are blank or not strings are skipped. The stored order is kept.
std::vector<std::string> recentIds(const Repository& repo) {
  const Json stored = parseJson(repo.getSetting("chat_models_recent"));
  std::vector<std::string> ids;
  if (!stored.is_array()) return ids;
  for (const Json& id : stored) {
    if (id.is_string() && !trim(id.get<std::string>()).empty()) ids.push_back(trim(id.get<std::string>()));
  }
  return ids;
}

// Works for a bare {"id": ...} too, since an empty name falls back to the id.
Json menuEntry(const Json& model, const std::string& current) {
  const std::string id = textOf(model, "id");
  const std::string name = textOf(model, "name");
  const bool photo = model.is_object() && model.value("photo", Json()) == true;
  Json entry{{"id", id}, {"name", name.empty() ? id : name}, {"photo", photo}, {"current", id == current}};
  if (photo) entry["tag"] = "фото";
  if (const std::string prices = modelPriceText(model); !prices.empty()) entry["detail"] = id + " · " + prices;
  return entry;
}

// `needle` must already be lower case. An empty one is found at position 0, so a blank query
// matches every model.
bool matches(const Json& model, const std::string& needle) {
  return toLowerText(textOf(model, "id")).find(needle) != std::string::npos ||
         toLowerText(textOf(model, "name")).find(needle) != std::string::npos;
}

}  // namespace

Json chatModelMenu(const Repository& repo, std::string_view query) {
  const Json list = cachedModelList(repo);
  const std::string current = chatModel(repo);
  const std::string needle = toLowerText(trim(query));

  Json models = Json::array();
  size_t matching = 0;
  for (const Json& model : list) {
    if (!matches(model, needle)) continue;
    // Counting goes on past the limit so the label tells the full number: 200 matches give 80
    // entries and "Все — 200".
    if (++matching <= kChatMenuLimit) models.push_back(menuEntry(model, current));
  }

  Json menu{{"title", "Модель"},
            {"placeholder", "Найти: claude, gemini, deepseek…"},
            {"defaultLabel", "По умолчанию"},
            {"defaultId", defaultModel(repo)},
            {"defaultCurrent", trim(repo.getSetting("chat_model")).empty()},
            {"allLabel", "Все — " + std::to_string(matching)},
            {"models", models}};
  if (needle.empty()) {
    Json recent = Json::array();
    for (const std::string& id : recentIds(repo)) {
      // A recent id that has left the cached list still gets an entry, built from the id alone.
      auto found = std::find_if(list.begin(), list.end(), [&](const Json& model) { return textOf(model, "id") == id; });
      recent.push_back(menuEntry(found != list.end() ? *found : Json{{"id", id}}, current));
    }
    menu["recent"] = recent;
  }
  if (list.empty()) menu["empty"] = "Список ещё не загружен — «Обновить».";
  return menu;
}

std::string chooseChatModel(Repository& repo, std::string_view id) {
  const std::string fallback = defaultModel(repo);
  const std::string wanted = trim(id);
  const bool followDefault = wanted.empty() || wanted == fallback;
  const std::string chosen = followDefault ? fallback : wanted;
  // The default is stored as an empty string, not as its id, so the chat follows a later change of
  // the default.
  repo.setSetting("chat_model", followDefault ? "" : chosen);

  // The new choice goes first and its earlier place is skipped: choosing c with a, b, c stored
  // gives c, a, b.
  std::vector<std::string> recent{chosen};
  for (const std::string& earlier : recentIds(repo)) {
    if (recent.size() == kChatRecentLimit) break;
    if (std::find(recent.begin(), recent.end(), earlier) == recent.end()) recent.push_back(earlier);
  }
  repo.setSetting("chat_models_recent", Json(recent).dump());
  return followDefault ? "Модель чата — по умолчанию: " + fallback : "Модель чата: " + chosen;
}

Json chatModelChip(const Repository& repo) {
  const std::string model = chatModel(repo);
  // "vendor/claude-x-1" becomes "claude-x-1", then "x-1", then "x 1".
  const size_t slash = model.rfind('/');
  std::string label = slash == std::string::npos ? model : model.substr(slash + 1);
  if (label.rfind("claude-", 0) == 0) label.erase(0, 7);
  std::replace(label.begin(), label.end(), '-', ' ');
  // An id ending in "/" leaves nothing after the cut, so the whole id is shown.
  if (trim(label).empty()) label = model;
  const bool custom = !trim(repo.getSetting("chat_model")).empty();
  Json chip{{"label", label}, {"custom", custom}};
  if (custom) chip["title"] = "выбрана в чате, не по умолчанию";
  return chip;
}

}  // namespace velun
