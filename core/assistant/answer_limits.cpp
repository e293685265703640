#include "core/assistant/answer_limits.hpp"

#include "core/common/errors.hpp"

namespace velun {
namespace {

// Below this every piece is shown: rendering it again costs no more than this.
constexpr size_t kShownEveryPiece = 16 * 1024;
// Beyond it the answer is shown again after growing by this part of itself.
constexpr size_t kGrowthPart = 32;

}  // namespace

std::string answerTooLongText() {
  return "Ответ модели длиннее 1 МБ — разбор остановлен. Реплика ждёт повтора.";
}

void checkAnswerSize(size_t bytes) {
  if (bytes > kAnswerMaxBytes) throw UserError(answerTooLongText());
}

bool AnswerPacer::due(size_t bytes) {
  // A shorter text (markup cut, a new round) is shown at once: what was shown no longer holds.
  if (bytes <= kShownEveryPiece || bytes < shown_ || bytes - shown_ >= shown_ / kGrowthPart) {
    shown_ = bytes;
    return true;
  }
  return false;
}

}  // namespace velun
