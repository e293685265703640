/*
 * Turns failures of AI requests into short lines for the user. The first two functions pull the
 * gateway's words out of a reply and put them, with the status, into a fixed phrase;
 * `classifyAiError` later recognises that phrase in the text. The wording is thus shared between
 * them and must change in both places.
 */
#include "core/assistant/ai_errors.hpp"

#include <regex>
#include <string>

#include "core/assistant/answer_limits.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {

// Looks for `error.message`, then a top-level `message`, and otherwise returns the body unchanged,
// so a reply that is not JSON still shows its text.
std::string gatewayErrorText(const std::string& body) {
  const Json parsed = parseJson(body);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object() && error->contains("message") && (*error)["message"].is_string()) {
      return (*error)["message"].get<std::string>();
    }
    if (parsed.contains("message") && parsed["message"].is_string()) return parsed["message"].get<std::string>();
  }
  return body;
}

std::string gatewayAnsweredText(std::optional<int> status, std::string_view words) {
  const std::string said = utf8Prefix(trim(std::string(words)), 300);
  std::string text = "Шлюз ответил";
  if (status) text += " " + std::to_string(*status);
  // Status 429 with "slow down" gives "Шлюз ответил 429: slow down"; without a status the colon
  // goes too.
  if (!said.empty()) text += (status ? ": " : " ") + said;
  return text;
}

std::string classifyAiError(std::string_view message) {
  const std::string text(message);
  const std::string lower = toLowerText(text);
  // Searches the lowercased text, so the parts passed in must be lowercase themselves.
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The browser's words for a request that got no answer, and ours ("нет связи с сервером: …").
  if (has("failed to fetch") || has("networkerror") || has("load failed") || has("network request failed") ||
      has("нет связи с сервером")) {
    return "нет связи с сервером ИИ";
  }
  if (text == answerTooLongText()) return "ответ модели длиннее 1 МБ";
  // Only the status the gateway answered with counts: a number inside some other text says nothing.
  static const std::regex answered(R"((?:Шлюз|шлюз|провайдер) ответил (\d{3}))");
  std::smatch match;
  if (std::regex_search(text, match, answered)) {
    // The pattern captures exactly three digits, so the conversion cannot fail. A status with no
    // line below, such as 404, falls through to the cut original text.
    const int status = std::stoi(match[1].str());
    if (status == 402) return "на счёте шлюза ИИ кончились деньги";
    if (status == 401 || status == 403) return "шлюз не принял ключ — проверь в настройках";
    if (status == 429) return "шлюз просит подождать (слишком много запросов)";
    if (status == 413) return "запрос слишком велик для шлюза";
    if (status >= 300 && status < 400) return "шлюз ответил переадресацией " + match[1].str() + " — проверь адрес в настройках";
    if (status >= 500) return "шлюз ИИ не отвечает";
  }
  if (has("не заданы адрес шлюза")) return "ИИ не подключён — адрес и ключ в настройках";
  // Unrecognised errors keep their own words, cut to 120.
  return utf8Prefix(text, 120);
}

}  // namespace velun
