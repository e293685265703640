/*
 * Builds the JSON for the side panel of versions from the stored hypotheses and predictions. One
 * pass over the hypotheses counts the rejected ones and turns the rest into short entries, grouped
 * as pinned, testing or one of two folds, and each fold is split again by how lately its entries
 * were touched. The predictions come from the reader the full versions page uses, so the hit
 * figure here matches the one there.
 */
#include "core/journal/versions_panel.hpp"

#include <chrono>
#include <optional>

#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/hypotheses.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/versions_view.hpp"

namespace velun {
namespace {

// A separator before this position is ignored, so a title such as "Сон: влияет ли кофе" isn't
// reduced to its first word.
constexpr size_t kMinLeadIn = 12;
constexpr size_t kMaxShortTitle = 70;
// Must stay below kMaxShortTitle: the cut reads the character at this index, which exists only
// because titles up to the maximum have already returned.
constexpr size_t kCutTitle = 66;
constexpr size_t kPendingShown = 5;
constexpr auto kRecentTouch = std::chrono::hours(24 * 7);

bool hasAt(const std::u32string& text, size_t at, std::u32string_view piece) {
  return text.compare(at, piece.size(), piece) == 0;
}

// Links outrank predictions in the one counts slot: 3 for and 1 against give "+3 −1" even if
// predictions exist, and only without links do 2 hits of 5 give "2/5" with its hint.
Json entry(const Row& hypothesis) {
  const long long n_for = hypothesis.value("n_for", 0LL), n_against = hypothesis.value("n_against", 0LL);
  const long long n_pred = hypothesis.value("n_pred", 0LL), n_hit = hypothesis.value("n_hit", 0LL);
  const std::string title = textOf(hypothesis, "title");
  const std::string short_title = shortHypothesisTitle(title);
  Json counts = "", counts_hint = "";
  if (n_for + n_against > 0) {
    counts = "+" + std::to_string(n_for) + " −" + std::to_string(n_against);
  } else if (n_pred > 0) {
    counts = std::to_string(n_hit) + "/" + std::to_string(n_pred);
    counts_hint = "прогнозы: попали / всего";
  }
  // The full title is filled only when shortening changed it; otherwise it stays empty.
  return {{"id", hypothesis["id"]},
          {"title", short_title},
          {"fullTitle", short_title == title ? "" : title},
          {"counts", counts},
          {"countsHint", counts_hint},
          {"pinned", flagOf(hypothesis, "pinned")}};
}

// The last time records or predictions touched the hypothesis; an untouched one counts from its last edit.
std::optional<TimePoint> touchedAt(const Row& hypothesis) {
  std::string touch = textOf(hypothesis, "last_touch");
  if (touch.empty()) touch = textOf(hypothesis, "updated_at");
  return parseIsoTime(touch);
}

struct Fold {
  const char* status;
  const char* label;
  Json recent = Json::array();
  Json old = Json::array();
};

// The older entries nest under their own key, such as "probable:old", or the field is null when
// there are none. The outer title counts both parts.
Json foldJson(const Fold& fold) {
  const std::string key = fold.status;
  Json old = nullptr;
  if (!fold.old.empty()) {
    old = {{"key", key + ":old"},
           {"title", "давно не трогали · " + std::to_string(fold.old.size())},
           {"entries", fold.old}};
  }
  return {{"key", key},
          {"title", std::string(fold.label) + " · " + std::to_string(fold.recent.size() + fold.old.size())},
          {"entries", fold.recent},
          {"old", old}};
}

}  // namespace

std::string shortHypothesisTitle(std::string_view title) {
  const std::u32string points = toCodePoints(title);
  // Positions count code points, not bytes, so Cyrillic letters weigh one each. The earliest
  // separator of either kind wins.
  for (size_t at = kMinLeadIn; at <= kMaxShortTitle && at < points.size(); ++at) {
    if (hasAt(points, at, U" — ") || hasAt(points, at, U": ")) return fromCodePoints(points.substr(0, at));
  }
  if (points.size() <= kMaxShortTitle) return std::string(title);
  std::u32string cut = points.substr(0, kCutTitle);
  // A word the cut runs through goes whole; a single word longer than the cut keeps its start.
  if (!isSpaceCodePoint(points[kCutTitle])) {
    // Walks back to just after the last space, then drops that space too. With spaces at 60 and 68
    // in an 80-character title, the walk stops at 61 and 60 characters remain before the "…".
    size_t space = cut.size();
    while (space > 0 && !isSpaceCodePoint(cut[space - 1])) --space;
    if (space > 0) cut.resize(space - 1);
  }
  while (!cut.empty() && isSpaceCodePoint(cut.back())) cut.pop_back();
  return fromCodePoints(cut) + "…";
}

Json versionsPanel(const Repository& repo) {
  const TimePoint now = repo.now();
  const Rows hypotheses = listHypotheses(repo, repo.testMode());
  Json pinned = Json::array(), testing = Json::array();
  Fold folds[] = {{"established", "Установлено"}, {"probable", "Вероятно"}};
  size_t rejected = 0;
  // The order of the tests matters: a rejected hypothesis is only counted even when pinned, and a
  // pinned one doesn't appear again under its status.
  for (const Row& hypothesis : hypotheses) {
    const std::string status = textOf(hypothesis, "status");
    if (status == "rejected") {
      ++rejected;
    } else if (flagOf(hypothesis, "pinned")) {
      pinned.push_back(entry(hypothesis));
    } else if (status == "testing") {
      testing.push_back(entry(hypothesis));
    } else {
      for (Fold& fold : folds) {
        if (status != fold.status) continue;
        // A touch exactly seven days old still counts as recent; a time that can't be read sends
        // the entry to the old part.
        const auto touched = touchedAt(hypothesis);
        (touched && now - *touched <= kRecentTouch ? fold.recent : fold.old).push_back(entry(hypothesis));
      }
    }
  }

  const Rows predictions = versionsPredictions(repo);
  Json pending = Json::array();
  for (const Row& prediction : predictions) {
    // Only this list stops at five; the hit figure below still counts every prediction that was
    // read.
    if (pending.size() == kPendingShown) break;
    if (textOf(prediction, "result").empty()) pending.push_back(pendingPrediction(prediction));
  }

  Json groups = Json::array();
  if (!pinned.empty()) groups.push_back({{"key", "pinned"}, {"title", "Закреплено"}, {"entries", pinned}});
  if (!testing.empty()) groups.push_back({{"key", "testing"}, {"title", "Проверяется"}, {"entries", testing}});
  Json shown_folds = Json::array();
  for (const Fold& fold : folds) {
    if (!fold.recent.empty() || !fold.old.empty()) shown_folds.push_back(foldJson(fold));
  }
  // The invitation text depends on there being no hypotheses at all, so with only rejected ones it
  // stays empty and the rejected count shows instead.
  return {{"empty", hypotheses.empty() ? "Версий пока нет. Скажи «хочу проверить: …» — ИИ заведёт версию и будет "
                                         "ставить прогнозы до замеров."
                                       : ""},
          {"groups", groups},
          {"pending", pending},
          {"folds", shown_folds},
          {"rejected", rejected > 0 ? "снятые · " + std::to_string(rejected) + " — на странице версий" : ""},
          {"figure", hitsFigure(predictions)}};
}

}  // namespace velun
