#pragma once

#include <string>
#include <string_view>

namespace velun {

/// What a printed document shows: its title, the date of its last change (may be ''), the text, and
/// the scanned image (a data URL, may be '') when there is no text.
struct PrintedDocument {
  std::string title;
  std::string date;
  std::string body;
  std::string image;
};

/// A standalone A4 page of the document: markdown made safe, no script can run in it.
[[nodiscard]] std::string printDocument(const PrintedDocument& document);

}  // namespace velun
