#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/assistant/report_page.hpp"
#include "core/common/clock.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

struct ReportBuildOptions {
  TimePoint now{};
  double width = 900;  // of the charts, in pixels
  bool withTest = false;  // test records count, as in the test mode
  std::optional<ReportCommentText> comment;  // placed at the top when given
};

/// A report built: the definition, the title with its parameters put in, the resolved values and their
/// texts, the period (local ISO texts or null), the data the page shows and the page itself.
struct BuiltReport {
  std::string code;
  Json def;
  std::string title;
  Json params = Json::object();
  Json labels = Json::object();
  Json from = nullptr, to = nullptr;
  Json payload = Json::object();  // {report, params, period {from, to}, blocks, glucose_stats?}
  std::string html;
  std::string subtitle;  // the page's parts, so a comment can be put on top without building again
  std::string body;
};

/// Puts a comment on top of a built page.
void placeComment(BuiltReport& report, const ReportCommentText& comment);

/// Builds the report `code` of the program with the given parameters: reads the period with a day on
/// each side (all of it for an open period), analyses the meals, renders each block in order and the
/// sugar figures of a longer period. Fails with one UserError for a missing or broken definition, a
/// parameter that does not read, a product block without an item, or a refused query; the database's
/// own errors pass as they are.
[[nodiscard]] BuiltReport buildReport(const Repository& repo, std::string_view code, const Json& given,
                                      const ReportBuildOptions& options);

/// A title with each "{name}" replaced by what `put` gives for the name.
[[nodiscard]] std::string fillPlaceholders(std::string_view pattern,
                                           const std::function<std::string(const std::string& name)>& put);

/// "Что делает «{item}»" with each "{name}" replaced by that parameter's text, empty when there is none.
[[nodiscard]] std::string reportTitle(std::string_view pattern, const Json& labels);

}  // namespace velun
