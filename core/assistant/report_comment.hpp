#pragma once

#include <string>
#include <vector>

#include "core/assistant/model_reply.hpp"
#include "core/assistant/report_build.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The default prompt of a comment for a definition that has none.
inline constexpr std::string_view kDefaultCommentPrompt =
    "Коротко прокомментируй данные отчёта (JSON): что видно, с какой неопределённостью, что проверить дальше. "
    "Числа — только из данных. Чистые данные — редкость: помехи — поправки, а не брак.";

struct ReportComment {
  std::string text;
  std::string model;
  double cost = 0;
  std::vector<std::string> unknownNumbers;
};

/// Asks the model of `ai_model` (never the chat's choice) for a comment on the report's data alone: the
/// definition's prompt as the system text, the payload as JSON. A cut answer says so at its end; the
/// numbers it states that the data lacks are listed. Throws ModelRequestError as every model call does.
[[nodiscard]] ReportComment reportComment(const Repository& repo, const BuiltReport& report,
                                          const StreamCallbacks& callbacks = {}, const CancelToken* cancel = nullptr);

}  // namespace velun
