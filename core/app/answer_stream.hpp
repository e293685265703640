#pragma once

#include <mutex>
#include <string>

#include "core/app/app_state.hpp"

namespace velun {

/// The running turn's answer as the page receives it. Each `chat` text event carries only what changed
/// since the one before it: `{kind: "text", seq, at, text, htmlAt, html}` means "keep the first `at`
/// UTF-16 units of the text and append `text`" (the same for the rendered HTML with `htmlAt` and `html`),
/// numbered from 1 in each turn. An event with `at` and `htmlAt` both 0 is the whole answer: a page that
/// opens the stream mid-turn gets one first, and one that misses a number asks for it.
class AnswerStream {
 public:
  explicit AnswerStream(AppState& state) : state_(state) {}

  /// A new turn: nothing shown yet, numbering from 1.
  void begin();
  /// The turn ended: a page opening the stream now is handed no answer.
  void end();
  /// Announces the change from the answer announced before to `answer`.
  void publish(const std::string& answer);
  /// The whole answer so far as one event's data, or null when no turn has streamed anything.
  [[nodiscard]] Json whole() const;
  /// Subscribes to the state's events and, when a turn is streaming, hands `listener` the whole answer
  /// first, so no change can fall between the two.
  int subscribe(AppEventListener listener);

 private:
  [[nodiscard]] Json wholeLocked() const;

  AppState& state_;
  mutable std::mutex mutex_;
  bool running_ = false;
  long long seq_ = 0;
  std::string text_;
  std::string html_;
};

/// The number of UTF-16 units of the UTF-8 text (what a page's string length counts).
[[nodiscard]] size_t utf16Length(std::string_view text);

/// The length in bytes of the longest common beginning of two UTF-8 texts, never inside a character.
[[nodiscard]] size_t commonPrefixBytes(std::string_view a, std::string_view b);

}  // namespace velun
