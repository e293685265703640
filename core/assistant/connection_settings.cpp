/*
 * Reads the stored AI settings and turns them into the connection and model a call should use.
 * Values are trimmed, so a blank one counts as missing and falls to the next choice or to an error
 * the person can read. Speech falls back to the chat connection, and the chat model to the general
 * one.
 */
#include "core/assistant/connection_settings.hpp"

#include "core/common/errors.hpp"
#include "core/common/text.hpp"

namespace velun {

std::string_view presetAddress(std::string_view protocol) {
  return protocol == "anthropic" ? kOmrixAddress : kRouterAiAddress;
}

std::string aiProtocol(const Repository& repo) {
  return repo.getSetting("ai_protocol") == "anthropic" ? "anthropic" : "openai";
}

AiConnection resolveConnection(const Repository& repo) {
  AiConnection connection{trim(repo.getSetting("ai_base_url")), trim(repo.getSetting("ai_key")), aiProtocol(repo)};
  if (connection.baseUrl.empty() || connection.apiKey.empty()) {
    throw UserError("Не заданы адрес шлюза и ключ — это в настройках.");
  }
  return connection;
}

// Looks at the raw stored value of the key, so it tells only that something is there;
// resolveConnection may still fail.
bool connectionSetUp(const Repository& repo) {
  const Json key = repo.db().scalar("SELECT value FROM settings WHERE key = 'ai_key'");
  return !trim(repo.getSetting("ai_base_url")).empty() && key.is_string() && !key.get<std::string>().empty();
}

AiConnection resolveSpeechConnection(const Repository& repo) {
  const std::string base = trim(repo.getSetting("stt_base_url"));
  if (!base.empty()) {
    const std::string key = trim(repo.getSetting("stt_key"));
    // A speech address without a key is an error: the chat key is not borrowed, as it belongs to
    // another address.
    if (key.empty()) throw UserError("Для распознавания речи задан адрес, но нет ключа — Настройки → ИИ.");
    return AiConnection{base, key, "openai"};
  }
  AiConnection chat = resolveConnection(repo);
  if (chat.protocol == "anthropic") {
    throw UserError(
        "Модели Claude не принимают звук. Для микрофона задай отдельное подключение распознавания речи "
        "(OpenAI-совместимый шлюз с Gemini, например RouterAI) в Настройки → ИИ.");
  }
  return chat;
}

std::string defaultModel(const Repository& repo) {
  std::string model = trim(repo.getSetting("ai_model"));
  return model.empty() ? std::string(kDefaultAiModel) : model;
}

std::string chatModel(const Repository& repo) {
  std::string model = trim(repo.getSetting("chat_model"));
  return model.empty() ? defaultModel(repo) : model;
}

// Strips every trailing slash, so "host/v1//" becomes "host/v1".
std::string trimBaseUrl(std::string_view url) {
  std::string text = trim(url);
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// For comparing only: it lowers the path as well, which a server may treat as case-sensitive.
std::string normalizedBaseUrl(std::string_view url) { return toLowerText(trimBaseUrl(url)); }

}  // namespace velun
