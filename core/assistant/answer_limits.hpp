#pragma once

#include <cstddef>
#include <string>

namespace velun {

/// The most answer text one turn streams and stores, all rounds together (1 MB of UTF-8). A model
/// that writes more fails its turn in words instead of filling the page and the database.
inline constexpr size_t kAnswerMaxBytes = 1'048'576;

/// The failure of a turn whose answer outgrew kAnswerMaxBytes.
[[nodiscard]] std::string answerTooLongText();

/// Throws UserError with answerTooLongText() when `bytes` of answer are more than a turn may hold.
void checkAnswerSize(size_t bytes);

/// Decides which pieces of a streaming answer are shown. Every piece while the answer is short; beyond
/// that only once it has grown by a part of its size, so showing a long answer costs work in proportion
/// to its length whatever the size of the pieces it arrives in. The end of each round is shown anyway.
class AnswerPacer {
 public:
  /// True when an answer of `bytes` should be shown now.
  [[nodiscard]] bool due(size_t bytes);

 private:
  size_t shown_ = 0;
};

}  // namespace velun
