/*
 * Turns a failed model call into words for people: one function digs the message out of an error
 * body, the other maps a message to a short reason by searching its text.
 */
#include "core/assistant/ai_errors.hpp"

#include <regex>
#include <string>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {

std::string gatewayErrorText(const std::string& body) {
  const Json parsed = parseJson(body);
  if (parsed.is_object()) {
    const auto error = parsed.find("error");
    if (error != parsed.end() && error->is_object() && error->contains("message") && (*error)["message"].is_string()) {
      return (*error)["message"].get<std::string>();
    }
    if (parsed.contains("message") && parsed["message"].is_string()) return parsed["message"].get<std::string>();
  }
  // Also reached for a body that is not JSON, such as an HTML page.
  return body;
}

std::string classifyAiError(std::string_view message) {
  const std::string text(message);
  const std::string lower = toLowerText(text);
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The browser's words for a request that got no answer, and ours ("нет связи с сервером: …").
  if (has("failed to fetch") || has("networkerror") || has("load failed") || has("network request failed") ||
      has("нет связи с сервером")) {
    return "нет связи с сервером ИИ";
  }
  // Codes are found by their leading space: "Шлюз ответил 402: …" matches. The wording of failure
  // messages therefore has to keep a space before the status.
  if (text.find(" 402") != std::string::npos) return "на счёте шлюза ИИ кончились деньги";
  if (text.find(" 401") != std::string::npos || text.find(" 403") != std::string::npos) {
    return "шлюз не принял ключ — проверь в настройках";
  }
  if (text.find(" 429") != std::string::npos) return "шлюз просит подождать (слишком много запросов)";
  static const std::regex server_error(R"( 5\d\d)");
  if (std::regex_search(text, server_error)) return "шлюз ИИ не отвечает";
  if (has("не заданы адрес шлюза")) return "ИИ не подключён — адрес и ключ в настройках";
  // Unknown errors are shown as they are, cut to 120.
  return utf8Prefix(text, 120);
}

}  // namespace velun
