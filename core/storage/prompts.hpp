#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/storage/repository.hpp"

namespace velun {

/// Body of the current revision of the program's prompt, '' when there is none.
[[nodiscard]] std::string getPrompt(const Repository& repo, std::string_view code);

/// Adds a revision to the program's prompt (creating the prompt when needed) and makes it current.
void setPrompt(Repository& repo, std::string_view code, std::string_view body, std::string_view author = "user",
               std::optional<std::string_view> reason = std::nullopt);

/// Live prompts of the program by code: {code, updated_at, author, reason, revisions}.
[[nodiscard]] Rows listPrompts(const Repository& repo);

/// Deletes a prompt and frees its code; the chat prompt is refused. True when one was deleted.
bool deletePrompt(Repository& repo, std::string_view code);

/// All revisions of the program's prompt, newest first.
[[nodiscard]] Rows promptRevisions(const Repository& repo, std::string_view code);

}  // namespace velun
