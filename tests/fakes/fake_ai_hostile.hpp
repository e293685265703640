#pragma once

// Answers no honest gateway gives, written frame by frame for the scripted gateway's `sse` replies:
// block numbers out of order, endless texts and arguments, bytes that are not UTF-8, lines that never end.

#include <string>
#include <vector>

#include "fakes/fake_ai_provider.hpp"

namespace velun::fakes::hostile {

/// `frame` written `times` times in a row.
[[nodiscard]] Json repeated(std::string frame, size_t times);

/// An Anthropic stream: message_start, the frames, then message_delta with `stop` and message_stop.
[[nodiscard]] Json anthropicAnswer(const std::vector<Json>& frames, const std::string& stop = "end_turn");
/// One Anthropic event frame of `data`, named after its type.
[[nodiscard]] std::string anthropicEvent(const Json& data);
[[nodiscard]] std::string blockStart(const Json& index, const Json& block);
[[nodiscard]] std::string textBlockStart(const Json& index);
[[nodiscard]] std::string toolBlockStart(const Json& index, const std::string& id, const std::string& name);
[[nodiscard]] std::string textDelta(const Json& index, const std::string& text);
[[nodiscard]] std::string argsDelta(const Json& index, const std::string& partial_json);
[[nodiscard]] std::string blockStop(const Json& index);

/// A chat-completions stream: the frames, then the finish chunk with `finish` and [DONE].
[[nodiscard]] Json openAiAnswer(const std::vector<Json>& frames, const std::string& finish = "stop");
/// One chat-completions chunk frame carrying `delta`.
[[nodiscard]] std::string openAiChunk(const Json& delta);
[[nodiscard]] std::string openAiText(const std::string& text);
/// A tool-call piece at `index`: id and name when given, and the arguments as they are (text or not).
[[nodiscard]] std::string openAiTool(const Json& index, const std::string& id, const std::string& name,
                                     const Json& arguments);

/// `frame` with `marker` replaced by raw bytes the JSON writer would refuse (bytes that are not UTF-8).
[[nodiscard]] std::string withBytes(std::string frame, const std::string& marker, const std::string& bytes);

}  // namespace velun::fakes::hostile
