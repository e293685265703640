/*
 * Turns stored hypotheses and predictions into JSON whose texts are already worded in Russian, and
 * writes a card's edits back. An empty "result" marks a prediction as still open, and that one
 * test decides where it appears and how it reads. versionsView builds the whole screen from one
 * read of predictions and one of hypotheses, while hypothesisDetail loads the links and
 * predictions of a single card. Saving and expanding a card first pass through ownHypothesis,
 * which turns the given id into a stored row or raises UserError.
 */
#include "core/journal/versions_view.hpp"

#include <map>
#include <optional>

#include "core/common/errors.hpp"
#include "core/common/ids.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/event_line.hpp"
#include "core/journal/evidence.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/journal_period.hpp"
#include "core/journal/predictions.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"

namespace velun {
namespace {

// Caps the screen's read and also the read for a single card, so the hit figure and the count of
// waiting predictions cover at most this many rows.
constexpr int kPredictionsRead = 300;
// Shortens only the list of closed predictions; the hit figure is still counted over everything
// that was read.
constexpr size_t kRecentClosed = 15;

// A missing key, a null and a number stored as text all yield nullopt, which leaves the fallback
// to the caller. The key is tested first because indexing a const object requires it to exist.
std::optional<double> number(const Json& row, const char* key) {
  return row.contains(key) && row[key].is_number() ? std::optional<double>(row[key].get<double>()) : std::nullopt;
}

// A missing bound is passed on as an empty optional, so formatNumber decides how it looks. Bounds
// 6.5 and 7.8 are joined by an en dash without spaces.
std::string corridor(const Json& prediction) {
  return formatNumber(number(prediction, "low"), 1) + "–" + formatNumber(number(prediction, "high"), 1);
}

// "ср, 05.03 08:30".
std::string stamp(const Json& value) {
  // Null and text that does not parse as a time both end as "", so a row without a usable date
  // still renders.
  auto at = value.is_string() ? parseIsoTime(value.get<std::string>()) : std::nullopt;
  return at ? shortDayLabel(*at) + " " + clockTime(*at) : "";
}

// An open prediction and a code not listed here both give "", so callers that need a word for the
// open state must supply it themselves.
std::string resultWord(const std::string& result) {
  if (result == "hit") return "попадание";
  if (result == "miss") return "промах";
  if (result == "expired") return "не проверен";
  if (result == "void") return "снят";
  return "";
}

// "→ 8,4 промах +0,4", "→ 7,1 попадание", or "ждёт" while open.
std::string outcomeText(const Json& prediction) {
  const std::string result = textOf(prediction, "result");
  if (result.empty()) return "ждёт";
  std::string word = resultWord(result);
  if (result == "miss") {
    // Only the plus is added by hand, since a negative number is expected to bring its own minus
    // from formatNumber. A missing miss_by counts as 0 and gets no sign.
    const double miss = number(prediction, "miss_by").value_or(0);
    word += " " + std::string(miss > 0 ? "+" : "") + formatNumber(miss, 1);
  }
  return "→ " + formatNumber(number(prediction, "outcome_value"), 1) + " " + word;
}

// Unlike outcomeText, this sends the measured value, the result code and its word as separate
// keys. The optional pieces carry their own arrow or " · " separator, so an absent one can be
// appended as "" and leaves no stray mark.
Json recentEntry(const Json& prediction) {
  const std::string result = textOf(prediction, "result");
  // A prediction may be closed without a measured value; the arrow is then dropped together with
  // the number.
  const auto value = number(prediction, "outcome_value");
  return {{"id", prediction["id"]},
          {"when", stamp(prediction["made_at"])},
          {"type", textOf(prediction, "type_name")},
          {"corridor", corridor(prediction)},
          {"outcome", value ? "→ " + formatNumber(*value, 1) : ""},
          {"imported", textOf(prediction, "origin") == "import" ? " · импорт" : ""},
          {"result", result},
          {"word", resultWord(result)},
          {"note", textOf(prediction, "closed_note")}};
}

// Counts become text only when there is something to count: n_for 3 and n_against 1 give "за 3 ·
// против 1", n_pred 5 and n_hit 2 give "2/5", and zeros give "". The reason goes out twice, bare
// as closedReason and worded as closed.
Json card(const Json& hypothesis) {
  // The default 0 covers an absent key only, so a counter that is present has to be a number.
  const long long n_for = hypothesis.value("n_for", 0LL), n_against = hypothesis.value("n_against", 0LL);
  const long long n_pred = hypothesis.value("n_pred", 0LL), n_hit = hypothesis.value("n_hit", 0LL);
  const std::string reason = textOf(hypothesis, "closed_reason");
  return {{"id", hypothesis["id"]},
          {"title", textOf(hypothesis, "title")},
          {"status", textOf(hypothesis, "status")},
          {"pinned", flagOf(hypothesis, "pinned")},
          {"links", n_for + n_against > 0 ? "за " + std::to_string(n_for) + " · против " + std::to_string(n_against) : ""},
          {"score", n_pred > 0 ? std::to_string(n_hit) + "/" + std::to_string(n_pred) : ""},
          {"author", textOf(hypothesis, "author") == "user" ? "ты" : "ИИ"},
          {"basis", textOf(hypothesis, "basis")},
          {"details", textOf(hypothesis, "details")},
          {"closedReason", reason},
          {"closed", reason.empty() ? "" : "снята: " + reason}};
}

// Computed for every section, including those that have cards; a status without a sentence of its
// own falls through to the plain "Пусто."
std::string emptyText(const std::string& status) {
  if (status == "testing") {
    return "Пока нечего проверять. Скажи в чате «хочу проверить: …» — ИИ заведёт версию и будет ставить прогнозы до "
           "замеров.";
  }
  if (status == "rejected") return "Пусто. Снятые версии не удаляются — видно, почему отказались.";
  return "Пусто.";
}

// Accepts a full id or a prefix. Fewer than four characters count as not found without a search,
// so a form with no id ends in the same UserError as an unknown one. Callers go on with the id of
// the returned row, not with the text they were given.
Row ownHypothesis(const Repository& repo, std::string_view id) {
  auto found = id.size() >= 4 ? findHypothesisByPrefix(repo, id) : std::nullopt;
  if (!found) throw UserError("Версии [" + shortId(id) + "] нет.");
  return *found;
}

}  // namespace

// This list drives three things at once: the order of the sections, the labels, and the codes
// saveHypothesisForm accepts. A status added here gets a section and becomes storable from the
// form. The array is built on the first call and shared afterwards, so the returned reference
// stays valid.
const Json& hypothesisStatuses() {
  static const Json statuses = Json::array({Json{{"code", "testing"}, {"label", "Проверяется"}},
                                            Json{{"code", "probable"}, {"label", "Вероятно"}},
                                            Json{{"code", "established"}, {"label", "Установлено"}},
                                            Json{{"code", "rejected"}, {"label", "Снято"}}});
  return statuses;
}

std::string hypothesisStatusLabel(std::string_view code) {
  for (const Json& status : hypothesisStatuses()) {
    if (status["code"] == code) return status["label"].get<std::string>();
  }
  return "";
}

Rows versionsPredictions(const Repository& repo) {
  PredictionFilter filter;
  filter.limit = kPredictionsRead;
  filter.withTest = repo.testMode();
  return listPredictions(repo, filter);
}

// Expired, void and open predictions enter neither number. Two hits, one miss and one expired row
// give "2 / 3".
Json hitsFigure(const Rows& predictions) {
  long long hits = 0, misses = 0;
  for (const Row& prediction : predictions) {
    const std::string result = textOf(prediction, "result");
    hits += result == "hit";
    misses += result == "miss";
  }
  return {{"label", "Прогнозы попали"}, {"value", std::to_string(hits) + " / " + std::to_string(hits + misses)}};
}

Json pendingPrediction(const Json& prediction) {
  const auto center = number(prediction, "center");
  // An empty clock text means there is no target time to show, and the wording then switches to
  // the next measurement.
  const std::string target = clockTime(textOf(prediction, "target_at"));
  const std::string title = textOf(prediction, "hypothesis_title");
  return {{"id", prediction["id"]},
          {"type", textOf(prediction, "type_name")},
          {"corridor", corridor(prediction)},
          {"center", center ? " · центр " + formatNumber(*center, 1) : ""},
          {"when", target.empty() ? "на следующий замер" : "к " + target},
          {"criteria", textOf(prediction, "criteria")},
          {"hypothesis", title.empty() ? "" : "версия: " + title}};
}

Json versionsView(const Repository& repo) {
  const bool with_test = repo.testMode();
  const Rows predictions = versionsPredictions(repo);
  Json pending = Json::array(), recent = Json::array();
  // One pass splits open from closed. It runs on after the closed list is full, because open
  // predictions may still follow. Rows come newest first, so the closed ones kept are the latest.
  for (const Row& prediction : predictions) {
    const std::string result = textOf(prediction, "result");
    if (result.empty()) pending.push_back(pendingPrediction(prediction));
    else if (recent.size() < kRecentClosed) recent.push_back(recentEntry(prediction));
  }

  // Read once and then matched against each status in turn. Cards keep the order of this list, and
  // a hypothesis whose status is not among the known codes lands in no section.
  const Rows hypotheses = listHypotheses(repo, with_test);
  Json sections = Json::array();
  for (const Json& status : hypothesisStatuses()) {
    Json cards = Json::array();
    for (const Row& hypothesis : hypotheses) {
      if (hypothesis["status"] == status["code"]) cards.push_back(card(hypothesis));
    }
    sections.push_back({{"status", status["code"]},
                        {"title", status["label"].get<std::string>() + " · " + std::to_string(cards.size())},
                        {"empty", emptyText(status["code"])},
                        {"cards", cards}});
  }
  return {{"figures", Json::array({hitsFigure(predictions),
                                   Json{{"label", "Ждут замера"}, {"value", std::to_string(pending.size())}}})},
          {"pending", pending},
          {"sections", sections},
          {"recent", recent},
          {"statuses", hypothesisStatuses()}};
}

Json hypothesisDetail(const Repository& repo, std::string_view hypothesis_id) {
  const Row hypothesis = ownHypothesis(repo, hypothesis_id);
  // The full stored id replaces the prefix the caller may have passed, because the two reads below
  // filter by it.
  const std::string id = hypothesis["id"];
  const bool with_test = repo.testMode();
  // Indexed by code because each evidence link names its type by code, and eventLine needs the
  // whole type to word the record.
  std::map<std::string, Json> types;
  for (Row& type : loadTypes(repo, true)) {
    // The code is copied out before the move below empties the row.
    const std::string code = textOf(type, "code");
    types[code] = std::move(type);
  }

  Json evidence = Json::array();
  for (const Row& link : listEvidence(repo, id, with_test)) {
    const auto type = types.find(textOf(link, "type_code"));
    // A link whose type was not loaded still gets a line, namely its type name in lower case.
    const std::string line = type != types.end() ? eventLine(link, type->second) : toLowerText(textOf(link, "type_name"));
    // Any role other than "for" is shown as "против".
    evidence.push_back({{"id", link["id"]},
                        {"role", textOf(link, "role") == "for" ? "за" : "против"},
                        {"when", stamp(link["at"])},
                        {"line", line},
                        {"note", textOf(link, "note")}});
  }
  Json predictions = Json::array();
  PredictionFilter filter;
  filter.limit = kPredictionsRead;
  filter.withTest = with_test;
  filter.hypothesisId = id;
  // Open and closed predictions come mixed here; outcomeText tells them apart by the wording.
  for (const Row& prediction : listPredictions(repo, filter)) {
    predictions.push_back({{"id", prediction["id"]},
                           {"when", stamp(prediction["made_at"])},
                           {"type", textOf(prediction, "type_name")},
                           {"corridor", corridor(prediction)},
                           {"outcome", outcomeText(prediction)}});
  }
  return {{"id", id},
          {"evidence", evidence},
          {"evidenceEmpty", "Пока ни одной. ИИ привязывает их сам, когда запись прямо относится к версии."},
          {"predictions", predictions}};
}

// All checks come before the single write, so a refused form changes nothing.
void saveHypothesisForm(Repository& repo, const Json& form) {
  const Row hypothesis = ownHypothesis(repo, textOf(form, "id"));
  const std::string status = textOf(form, "status");
  bool known = false;
  for (const Json& entry : hypothesisStatuses()) known = known || entry["code"] == status;
  if (!known) throw UserError("нет такого статуса «" + status + "»");
  // Trimmed before the test, so a reason made of spaces is refused for a rejected hypothesis. With
  // any other status the typed reason is dropped and null is passed instead.
  const std::string reason = trim(textOf(form, "closed_reason"));
  if (status == "rejected" && reason.empty()) throw UserError("Напиши, почему версия снята.");
  (void)saveHypothesis(repo, {{"id", hypothesis["id"]},
                              {"status", status},
                              {"basis", textOf(form, "basis")},
                              {"details", textOf(form, "details")},
                              {"closed_reason", status == "rejected" ? Json(reason) : Json()}});
}

std::string addHypothesisByHand(Repository& repo, std::string_view title) {
  // Trimming serves only this check; the title is handed on as typed. The row carries no id,
  // unlike the one saveHypothesisForm passes to the same function.
  if (trim(title).empty()) throw UserError("Напиши, что проверить.");
  return saveHypothesis(repo, {{"title", title}, {"status", "testing"}, {"author", "user"}});
}

}  // namespace velun
