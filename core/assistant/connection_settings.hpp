#pragma once

#include <string>
#include <string_view>

#include "core/assistant/model_reply.hpp"
#include "core/storage/repository.hpp"

namespace velun {

inline constexpr std::string_view kDefaultAiModel = "anthropic/claude-opus-5.5";

/// Address of the OpenAI-compatible gateway preset (RouterAI), pre-filled on the settings screen.
inline constexpr std::string_view kRouterAiAddress = "https://routerai.ru/api/v1";
/// Address of the Claude gateway preset (Omrix).
inline constexpr std::string_view kOmrixAddress = "https://api.omrix.ru";
/// Where the Omrix gateway lived while it was called Тавлин.
inline constexpr std::string_view kTavlinAddress = "https://api.tavlin.ru";

/// The gateway preset address shown for a protocol.
[[nodiscard]] std::string_view presetAddress(std::string_view protocol);

/// `ai_protocol`, `openai` when empty or unknown.
[[nodiscard]] std::string aiProtocol(const Repository& repo);

/// The chat connection; fails with the Russian "not set up" text without an address or key.
[[nodiscard]] AiConnection resolveConnection(const Repository& repo);

/// Whether an address and a key are stored for the chat, without opening the key: cheap enough for
/// every view.
[[nodiscard]] bool connectionSetUp(const Repository& repo);

/// The speech-recognition connection: its own address and key, else the chat one unless that speaks Anthropic.
[[nodiscard]] AiConnection resolveSpeechConnection(const Repository& repo);

/// Model for chat turns: `chat_model`, else `ai_model`, else the default.
[[nodiscard]] std::string chatModel(const Repository& repo);

/// Model for everything that ignores the chat's choice (report comments): `ai_model`, else the default.
[[nodiscard]] std::string defaultModel(const Repository& repo);

/// The address trimmed and without trailing slashes.
[[nodiscard]] std::string trimBaseUrl(std::string_view url);

/// trimBaseUrl in lower case: what the model-list cache and the address migration compare.
[[nodiscard]] std::string normalizedBaseUrl(std::string_view url);

}  // namespace velun
