/*
 * Backs the AI settings screen: it fills the form, stores what comes back and tries a connection
 * with one real request. Saving and checking follow the same rules for an empty key field and for
 * a managed connection, so a check before saving uses the address and key that saving would leave
 * in force. A managed connection lets the form change only the model and reasoning.
 */
#include "core/assistant/connection_form.hpp"

#include <cstdio>

#include "core/assistant/connection_settings.hpp"
#include "core/assistant/managed_connection.hpp"
#include "core/assistant/model_call.hpp"
#include "core/assistant/model_list.hpp"
#include "core/common/text.hpp"
#include "core/storage/shared_settings.hpp"

namespace velun {
namespace {

// Formats with a decimal comma, as Russian text expects: 3.24 gives "3,2".
std::string oneDecimal(double value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", value);
  std::string text = buffer;
  for (char& c : text) {
    if (c == '.') c = ',';
  }
  return text;
}

// Any other value becomes empty, both when shown and when saved, so an unknown level never reaches
// the settings from this form.
std::string knownReasoning(const std::string& value) {
  return value == "low" || value == "medium" || value == "high" ? value : "";
}

}  // namespace

// Counts code points, not bytes, so a character is never split. With 12 characters at least 8 stay
// hidden; 11 or fewer show none.
std::string maskKey(const std::string& key) {
  if (key.empty()) return "";
  const std::u32string points = toCodePoints(key);
  if (points.size() < 12) return "••••••••";
  return "••••" + fromCodePoints(points.substr(points.size() - 4));
}

Json connectionFormView(const Repository& repo) {
  const auto by = managed(repo);
  // The key is read only to derive keySet and the mask; the view never contains it.
  const std::string key = repo.getSetting("ai_key");
  std::string base = repo.getSetting("ai_base_url");
  if (base.empty()) base = kRouterAiAddress;
  Json models = cachedModelList(repo);
  for (Json& entry : models) entry["label"] = modelOptionLabel(entry);
  return Json{{"protocol", aiProtocol(repo)},
              {"baseUrl", by ? "" : base},
              {"keySet", !key.empty()},
              {"keyMask", by ? "" : maskKey(key)},
              {"model", defaultModel(repo)},
              {"reasoning", knownReasoning(repo.getSetting("ai_reasoning"))},
              {"share", repo.getSetting("ai_share") == "1"},
              {"managed", by ? *by : Json()},
              {"presets", componentProviders(repo)},
              {"models", models},
              {"placeholders", {{"openai", kRouterAiAddress}, {"anthropic", kOmrixAddress}}}};
}

bool saveConnectionForm(Repository& repo, const ConnectionForm& form) {
  // Stored before the managed check, because these two can be changed in both cases.
  repo.setSetting("ai_model", trim(form.model));
  repo.setSetting("ai_reasoning", knownReasoning(form.reasoning));
  if (managed(repo)) {
    // Address, key and sharing belong to the component; the model and reasoning still travel.
    if (repo.getSetting("ai_share") != "1") return false;
    publishSharedConnection(repo);
    return true;
  }
  repo.setSetting("ai_protocol", form.protocol == "anthropic" ? "anthropic" : "openai");
  repo.setSetting("ai_base_url", trim(form.baseUrl));
  const std::string key = trim(form.key);
  // A newly typed key wins over clearKey; an empty field without clearKey leaves the stored key
  // alone.
  if (!key.empty()) repo.setSetting("ai_key", key);
  else if (form.clearKey) repo.setSetting("ai_key", "");
  // Read before the next line overwrites it; otherwise a switched-off share could not be noticed
  // and the shared row would stay published.
  const bool was_shared = repo.getSetting("ai_share") == "1";
  repo.setSetting("ai_share", form.share ? "1" : "0");
  if (form.share) {
    publishSharedConnection(repo);
    return true;
  }
  if (was_shared) {
    withdrawSharedConnection(repo);
    return true;
  }
  return false;
}

AiConnection formConnection(const Repository& repo, const ConnectionForm& form) {
  if (managed(repo)) return resolveConnection(repo);
  AiConnection connection{trim(form.baseUrl), trim(form.key), form.protocol == "anthropic" ? "anthropic" : "openai"};
  // With clearKey set the stored key is not used, so the check fails just as the saved form would.
  if (connection.apiKey.empty() && !form.clearKey) connection.apiKey = trim(repo.getSetting("ai_key"));
  if (connection.baseUrl.empty() || connection.apiKey.empty()) {
    throw UserError("Не заданы адрес шлюза и ключ — это в настройках.");
  }
  return connection;
}

ConnectionCheck checkConnection(const AiConnection& connection, const std::string& model) {
  const std::string model_id = trim(model).empty() ? std::string(kDefaultAiModel) : trim(model);
  ModelCall call;
  call.connection = connection;
  // The limit is far above one word because a model's thinking can count towards it.
  call.body = Json{{"model", model_id},
                   {"messages", Json::array({Json{{"role", "user"}, {"content", "ответь одним словом: ок"}}})},
                   {"max_tokens", 2000},
                   {"reasoning_effort", "low"},
                   {"usage", {{"include", true}}}};
  // Failures come back as text with ok false, not as an exception. The time is in seconds, so 1500
  // ms reads "1,5 с", and the cost is added only when reported as a number.
  try {
    const ModelReply reply = callModel(call);
    std::string text = "Работает: " + model_id + " · «" + utf8Prefix(trim(reply.text), 40) + "» · " +
                       oneDecimal(static_cast<double>(reply.ms) / 1000.0) + " с";
    if (reply.usage.is_object() && reply.usage.contains("cost") && reply.usage["cost"].is_number()) {
      text += " · " + formatRubles(reply.usage["cost"].get<double>());
    }
    return {true, text};
  } catch (const std::exception& error) {
    return {false, std::string("Не работает: ") + error.what()};
  }
}

}  // namespace velun
