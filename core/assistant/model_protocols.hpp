#pragma once

// The two wire protocols behind callModel; only model_call.cpp and the tests call these directly.

#include <chrono>

#include "core/assistant/model_reply.hpp"

namespace velun {

using CallStart = std::chrono::steady_clock::time_point;

/// Milliseconds since the call started.
[[nodiscard]] long long msSince(CallStart started);

/// Keeps the first bytes of a streamed body, to show when it was no stream of a model's answer.
void keepStart(std::string& head, std::string_view chunk);
/// The kept start as one line for a message.
[[nodiscard]] std::string bodyStart(const std::string& head);
/// A line or event past its bound: the answer is unreadable.
[[noreturn]] void unreadableStream(const std::exception& limit, const ModelReply& reply, CallStart started);

/// POST {base}/chat/completions, streamed, with usage.
[[nodiscard]] ModelReply callOpenAiCompatible(const ModelCall& call, const OrderedJson& body, CallStart started);

/// POST {base}/v1/messages, streamed, continuing paused turns.
[[nodiscard]] ModelReply callAnthropic(const ModelCall& call, const OrderedJson& body, CallStart started);

}  // namespace velun
