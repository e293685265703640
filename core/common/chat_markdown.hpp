#pragma once

#include <string>
#include <string_view>

namespace velun {

/// The assistant's answer as safe HTML for the chat: model text is untrusted.
/// Markdown blocks and spans become modest HTML, raw HTML stays visible as text, images show their
/// alt text only, links go only to http(s) addresses, and bare addresses become links named by host.
[[nodiscard]] std::string answerHtml(std::string_view text);

/// A document's markdown as safe HTML by the same rules, with real headings, tables, task lists and
/// strike-through: documents hold scans, model edits and search results, all untrusted.
[[nodiscard]] std::string documentHtml(std::string_view text);

}  // namespace velun
