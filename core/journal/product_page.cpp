/*
 * Turns a finished product analysis into an HTML fragment, built by appending to one string from
 * top to bottom. The points of rise are read once from the settings, and the same list then drives
 * the tiles, the table columns and the closing note, which keeps their order equal. Statistics
 * arrive ready made, and the page itself derives only the number of episodes with interference.
 * Blocks without data shrink to a dash or a sentence, or are left out, depending on the block.
 */
#include "core/journal/product_page.hpp"

#include <algorithm>
#include <vector>

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/meal_html.hpp"
#include "core/journal/prediction_summary.hpp"

namespace velun {
namespace {

// A missing or non-numeric value reads as "0", so a heading never shows a gap. A fractional number
// loses its fraction: 3.7 gives "3".
std::string count(const Json& value) { return value.is_number() ? std::to_string(value.get<long long>()) : "0"; }

// One point in time at which the rise is taken. The key finds its values in the "points", "deltas"
// and "minutes" objects, the label is what the reader sees, and tol is the tolerance printed after
// "±" in the note.
struct Point {
  std::string key;
  std::string label;
  Json tol;
};

// The order of the settings array becomes the order of tiles and columns. With no points
// configured the list is empty, and the page still renders with its fixed tiles and columns.
std::vector<Point> pointsOf(const Json& product) {
  std::vector<Point> points;
  for (const Json& point : memberOf(memberOf(memberOf(product, "settings"), "windows"), "points")) {
    points.push_back({textOf(point, "key"), textOf(point, "label"), memberOf(point, "tol")});
  }
  return points;
}

// A factor the settings have no string label for is shown by its code, so it stays visible in the
// row instead of vanishing.
std::string labelOf(const Json& product, const std::string& code) {
  const Json& label = memberOf(memberOf(memberOf(product, "settings"), "factors"), code.c_str());
  return label.is_string() ? label.get<std::string>() : code;
}

// Only the text is escaped. The open and close parts go out as they are, so they must be fixed
// markup from this code, with data passed as the text.
void appendText(std::string& out, const char* open, const std::string& text, const char* close) {
  out += open;
  appendEscapedHtml(out, text);
  out += close;
}

// A tile: the signed mean in bold, then "{min} … {max} · n={n}", or "—" and "нет эпизодов".
void appendStat(std::string& out, const std::string& caption, const Json& stats) {
  out += "<div class=\"stat\"><span class=\"m\">";
  appendEscapedHtml(out, caption);
  out += "</span><b>";
  // A missing n and n = 0 both take the dash branch, because a mean, minimum and maximum have no
  // meaning without episodes.
  if (memberOf(stats, "n").is_number() && memberOf(stats, "n").get<long>() > 0) {
    out += signedMealNumber(memberOf(stats, "mean")) + "</b><span class=\"m\">" + mealNumber(memberOf(stats, "min")) + " … " +
           mealNumber(memberOf(stats, "max")) + " · n=" + count(memberOf(stats, "n")) + "</span></div>";
  } else {
    out += "—</b><span class=\"m\">нет эпизодов</span></div>";
  }
}

// Serves both the clean base and the block over all episodes, which share one shape. Each
// statistic tile prints the n of its own statistics, while the last tile prints the n of the whole
// group, so the numbers may differ within one row of tiles.
void appendFigures(std::string& out, const Json& figures, const std::vector<Point>& points, const std::string& main_label) {
  out += "<div class=\"stats\">";
  for (const Point& point : points) appendStat(out, "прирост к " + point.label, memberOf(memberOf(figures, "points"), point.key.c_str()));
  appendStat(out, "пик", memberOf(figures, "peak"));
  appendStat(out, main_label + " на 10 г углеводов", memberOf(figures, "per10"));
  out += "<div class=\"stat\"><span class=\"m\">старт · углеводы</span><b>" + mealNumber(memberOf(memberOf(figures, "start"), "mean")) +
         " · " + mealNumber(memberOf(memberOf(figures, "carbs"), "mean")) + " г</b><span class=\"m\">n=" + count(memberOf(figures, "n")) +
         "</span></div>";
  out += "</div>\n";
}

// True when at least one episode has a value at the main point. A missing group or key counts as
// no value.
bool hasMain(const Json& figures, const std::string& main) {
  const Json& n = memberOf(memberOf(memberOf(figures, "points"), main.c_str()), "n");
  return n.is_number() && n.get<long>() > 0;
}

// Shows how the rise at the main point differs between low and high starting levels. The block is
// dropped when both halves are empty. If only one half has data, both tiles are drawn and the
// empty one shows a dash, so the reader sees that the comparison lacks a side.
void appendByStart(std::string& out, const Json& by_start, const std::string& main, const std::string& main_label) {
  if (!by_start.is_object() || main.empty()) return;
  const Json& low = memberOf(by_start, "low");
  const Json& high = memberOf(by_start, "high");
  if (!hasMain(low, main) && !hasMain(high, main)) return;
  const std::string split = mealNumber(memberOf(by_start, "split"));
  out += "<h2>База по стартовому уровню</h2>\n<div class=\"stats\">";
  appendStat(out, "старт ≤ " + split + " → " + main_label, memberOf(memberOf(low, "points"), main.c_str()));
  appendStat(out, "старт > " + split + " → " + main_label, memberOf(memberOf(high, "points"), main.c_str()));
  out += "</div>\n";
}

std::string meanWithN(const Json& mean, const Json& n) { return signedMealNumber(mean) + " · n=" + count(n); }

// One row per factor, set against its comparison group, whose members carry "ref" or "Ref" in
// their keys. Without differences even the heading is left out.
void appendDifferences(std::string& out, const Json& differences, const std::string& main_label) {
  if (!differences.is_array() || differences.empty()) return;
  appendText(out, "<h2>", "Наблюдаемые разницы с помехами (к " + main_label + ")", "</h2>\n");
  // The cells below follow this order, so a new column needs its header here and its openCell call
  // at the same position in the row.
  openCardTable(out, {"Фактор", "С ним", "Сравнение", "Разница", "на 10 г У", "Углеводы · старт"});
  for (const Json& difference : differences) {
    out += "<tr>";
    openCell(out, "Фактор");
    appendEscapedHtml(out, textOf(difference, "label"));
    out += "</td>";
    openCell(out, "С ним", true);
    out += meanWithN(memberOf(difference, "mean"), memberOf(difference, "n")) + "</td>";
    openCell(out, "Сравнение", true);
    // The string is joined first and escaped as a whole, since it begins with a name taken from
    // the data.
    appendEscapedHtml(out, textOf(difference, "refName") + ": " + meanWithN(memberOf(difference, "refMean"), memberOf(difference, "refN")));
    out += "</td>";
    openCell(out, "Разница", true);
    out += "<b>" + signedMealNumber(memberOf(difference, "diff")) + "</b></td>";
    openCell(out, "на 10 г У", true);
    out += signedMealNumber(memberOf(difference, "per10")) + " / " + signedMealNumber(memberOf(difference, "per10Ref")) + " (" +
           signedMealNumber(memberOf(difference, "per10Diff")) + ")</td>";
    openCell(out, "Углеводы · старт", true);
    // The pair before the slash belongs to meals with the factor, the pair after it to the
    // comparison group.
    out += mealNumber(memberOf(difference, "carbs")) + " г · " + mealNumber(memberOf(difference, "start")) + " / " +
           mealNumber(memberOf(difference, "carbsRef")) + " г · " + mealNumber(memberOf(difference, "startRef"));
    // The note goes in before the last cell is closed, so it appears under the carbohydrates and
    // not in a column of its own.
    if (!textOf(difference, "note").empty()) appendText(out, "<br><span class=\"m\">", textOf(difference, "note"), "</span>");
    out += "</td></tr>\n";
  }
  closeCardTable(out);
  out += "<p class=\"note\">Это разница средних, а не поправка: факторы пересекаются, доза и стартовый уровень разные, "
         "n маленькие. Колонка «на 10 г У» выравнивает по углеводам.</p>\n";
}

// A value that is not a string, or that does not parse as a time, gives an empty text, so one bad
// date does not stop the page.
std::string dateOf(const Json& episode_at) {
  auto time = parseIsoTime(episode_at.is_string() ? episode_at.get<std::string>() : std::string());
  return time ? dayMonth(*time) : std::string();
}

void appendPrediction(std::string& out, const Json& prediction, bool with_width) {
  out += "<li>";
  appendBadge(out, memberOf(prediction, "episode"));
  out += " " + dateOf(memberOf(prediction, "episodeAt")) + " ";
  appendEscapedHtml(out, predictionCell(prediction));
  // Optional remarks are collected before joining, so the separator stands only between those
  // present: width and model give "ширина … · model", width alone gives no trailing dot.
  std::vector<std::string> notes;
  if (with_width) notes.push_back("ширина " + mealNumber(memberOf(prediction, "width")));
  if (!textOf(prediction, "model").empty()) notes.push_back(textOf(prediction, "model"));
  if (!notes.empty()) appendText(out, " <span class=\"m\">", joinText(notes, " · "), "</span>");
  if (!textOf(prediction, "criteria").empty()) appendText(out, " — ", textOf(prediction, "criteria"), "");
  out += "</li>\n";
}

// The heading takes its hits and closed totals from the analysis and not from the length of the
// lists below, so the two need not agree.
void appendPredictions(std::string& out, const Json& predictions) {
  out += "<h2>Прогнозы о продукте — " + count(memberOf(predictions, "hits")) + " из " + count(memberOf(predictions, "closed")) +
         " попали</h2>\n";
  const Json& about = memberOf(predictions, "about");
  if (about.is_array() && !about.empty()) {
    out += "<ul class=\"plain\">\n";
    for (const Json& prediction : about) appendPrediction(out, prediction, true);
    out += "</ul>\n";
  } else {
    out += "<p class=\"m\">Прогнозов, где продукт назван в критериях или допущениях, нет.</p>\n";
  }
  const Json& whole_meal = memberOf(predictions, "wholeMeal");
  // Predictions for the whole meal are folded away because they say nothing about the product
  // itself. Here the number shown is the length of the list.
  if (whole_meal.is_array() && !whole_meal.empty()) {
    out += "<details><summary>Ещё " + std::to_string(whole_meal.size()) +
           " — прогнозы на приём целиком (о продукте не говорят)</summary>\n<ul class=\"plain\">\n";
    for (const Json& prediction : whole_meal) appendPrediction(out, prediction, true);
    out += "</ul></details>\n";
  }
}

// One row per episode, in the order of the analysis. The cells must be opened in the same order as
// the column list is built.
void appendEpisodes(std::string& out, const Json& product, const std::vector<Point>& points) {
  out += "<h2>Эпизоды</h2>\n";
  std::vector<std::string> columns = {"№", "Сколько", "У", "Старт"};
  // The point columns sit between the four fixed ones and the last two, so two points make 4 + 2 +
  // 2 = 8 columns.
  for (const Point& point : points) columns.push_back(point.label);
  columns.emplace_back("Пик");
  columns.emplace_back("Помехи");
  openCardTable(out, columns);
  for (const Json& episode : memberOf(product, "episodes")) {
    out += "<tr>";
    openCell(out, "№");
    appendBadge(out, memberOf(episode, "no"));
    out += " " + dateOf(memberOf(episode, "at")) + " " + clockTime(textOf(episode, "at"));
    // The comparison holds only for a JSON true, so a missing member or the number 1 shows no
    // mark.
    if (memberOf(episode, "timeAssumed") == true) out += " <span class=\"approx\" title=\"время допущено\">≈</span>";
    out += "</td>";

    openCell(out, "Сколько");
    std::string amount = mealNumber(memberOf(episode, "amount"));
    // The unit is added only to a real number, as it would mean nothing after a missing amount.
    if (memberOf(episode, "amount").is_number() && !textOf(episode, "unit").empty()) amount += " " + textOf(episode, "unit");
    appendEscapedHtml(out, amount);
    const std::string status = textOf(episode, "amountStatus");
    // Any status other than "assumed" and "given", a missing one included, reads as no amount.
    if (status == "assumed") out += "<br><span class=\"approx\">≈ допущено</span>";
    else out += status == "given" ? "<br><span class=\"m\">указано</span>" : "<br><span class=\"m\">нет</span>";
    std::vector<std::string> others;
    for (const Json& other : memberOf(episode, "others")) {
      if (other.is_string()) others.push_back(other.get<std::string>());
    }
    if (!others.empty()) appendText(out, "<br><span class=\"m\">+ ", joinText(others, ", "), "</span>");
    out += "</td>";

    openCell(out, "У", true);
    out += mealNumber(memberOf(episode, "carbs")) + "</td>";
    openCell(out, "Старт", true);
    out += mealNumber(memberOf(episode, "start")) + "</td>";
    for (const Point& point : points) {
      openCell(out, point.label, true);
      const Json& delta = memberOf(memberOf(episode, "deltas"), point.key.c_str());
      out += signedMealNumber(delta);
      const Json& minutes = memberOf(memberOf(episode, "minutes"), point.key.c_str());
      // The actual minute of measurement is shown only beside an existing rise. A minute without a
      // rise would suggest a reading that was not counted.
      if (delta.is_number() && minutes.is_number()) out += " <span class=\"m\">" + mealNumber(minutes) + "′</span>";
      out += "</td>";
    }
    openCell(out, "Пик", true);
    out += signedMealNumber(memberOf(episode, "peak")) + "</td>";

    openCell(out, "Помехи");
    std::vector<std::string> labels, background;
    for (const Json& code : memberOf(episode, "factors")) {
      // Codes must be strings here, because get throws on another type. Duplicates are then
      // removed by label and not by code: two codes that share one label appear once, at the place
      // of the first.
      const std::string label = labelOf(product, code.get<std::string>());
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    for (const Json& code : memberOf(episode, "background")) {
      const std::string label = labelOf(product, code.get<std::string>());
      if (std::find(background.begin(), background.end(), label) == background.end()) background.push_back(label);
    }
    // Cleanness depends on the factors alone. An episode with no factors and one background entry
    // reads "чисто", with the background on the line below.
    if (labels.empty()) out += "чисто";
    else appendText(out, "<span class=\"f\">", joinText(labels, " · "), "</span>");
    if (!background.empty()) appendText(out, "<br><span class=\"f bg\">фон: ", joinText(background, ", "), "</span>");
    out += "</td></tr>\n";
  }
  closeCardTable(out);
}

// Explains the minutes shown in the table by listing each point with its tolerance, from the same
// list that made the columns.
std::string windowNote(const std::vector<Point>& points) {
  std::vector<std::string> windows;
  for (const Point& point : points) windows.push_back(point.label + " ±" + mealNumber(point.tol));
  return "У прироста — фактическая минута замера: окно " + joinText(windows, ", ") +
         ". Замер после следующей еды приросту не засчитывается.";
}

}  // namespace

// Expects the object with "settings", "base", "all", "episodes" and the other blocks read below.
// When there are no episodes, the result is a single sentence and none of the other blocks is
// rendered.
std::string renderProductPage(const Json& product) {
  std::string out;
  const long n = memberOf(product, "n").is_number() ? memberOf(product, "n").get<long>() : 0;
  if (n == 0) {
    appendText(out, "<p>", "Эпизодов с «" + textOf(product, "name") + "» в журнале нет.", "</p>\n");
    return out;
  }
  const std::vector<Point> points = pointsOf(product);
  const std::string main = textOf(product, "mainKey");
  const std::string main_label = textOf(product, "mainLabel");
  const Json& amount = memberOf(product, "amount");
  // The number with interference is not read but derived as n − clean: 12 episodes with 5 clean
  // ones give 7. The analysis must therefore keep nClean within n.
  const long clean = memberOf(product, "nClean").is_number() ? memberOf(product, "nClean").get<long>() : 0;
  out += "<p class=\"sub\">Эпизодов " + std::to_string(n) + ": без помех " + std::to_string(clean) + ", с помехами " +
         std::to_string(n - clean) + " · количество: указано " + count(memberOf(amount, "given")) + ", допущено " +
         count(memberOf(amount, "assumed")) + ", нет " + count(memberOf(amount, "none")) + " · время допущено в " +
         count(memberOf(amount, "timeAssumed")) + "</p>\n";

  const Json& background = memberOf(memberOf(product, "settings"), "background");
  out += "<h2>База — эпизоды без помех";
  // The heading tells the reader that episodes with background factors still count as clean, which
  // matters only if the settings name such factors.
  if (background.is_array() && !background.empty()) out += " (фон допускается)";
  out += "</h2>\n";
  appendFigures(out, memberOf(product, "base"), points, main_label);
  if (!textOf(product, "spreadWarning").empty()) appendText(out, "<p class=\"bad\">", "⚠ " + textOf(product, "spreadWarning"), "</p>\n");
  appendByStart(out, memberOf(product, "byStart"), main, main_label);
  appendDifferences(out, memberOf(product, "differences"), main_label);
  out += "<h2>Все эпизоды</h2>\n";
  appendFigures(out, memberOf(product, "all"), points, main_label);
  appendPredictions(out, memberOf(product, "predictions"));
  appendEpisodes(out, product, points);
  appendText(out, "<p class=\"note\">", windowNote(points), "</p>\n");
  return out;
}

}  // namespace velun
