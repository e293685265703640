#include "core/journal/product_page.hpp"

#include <algorithm>
#include <vector>

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/meal_html.hpp"
#include "core/journal/prediction_summary.hpp"

namespace velun {
namespace {

const Json kNull;

const Json& at(const Json& object, const char* key) {
  if (!object.is_object()) return kNull;
  auto found = object.find(key);
  return found == object.end() ? kNull : *found;
}

std::string textAt(const Json& object, const char* key) {
  const Json& value = at(object, key);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string count(const Json& value) { return value.is_number() ? std::to_string(value.get<long long>()) : "0"; }

struct Point {
  std::string key;
  std::string label;
  Json tol;
};

std::vector<Point> pointsOf(const Json& product) {
  std::vector<Point> points;
  for (const Json& point : at(at(at(product, "settings"), "windows"), "points")) {
    points.push_back({textAt(point, "key"), textAt(point, "label"), at(point, "tol")});
  }
  return points;
}

std::string labelOf(const Json& product, const std::string& code) {
  const Json& label = at(at(at(product, "settings"), "factors"), code.c_str());
  return label.is_string() ? label.get<std::string>() : code;
}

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
  if (at(stats, "n").is_number() && at(stats, "n").get<long>() > 0) {
    out += signedMealNumber(at(stats, "mean")) + "</b><span class=\"m\">" + mealNumber(at(stats, "min")) + " … " +
           mealNumber(at(stats, "max")) + " · n=" + count(at(stats, "n")) + "</span></div>";
  } else {
    out += "—</b><span class=\"m\">нет эпизодов</span></div>";
  }
}

void appendFigures(std::string& out, const Json& figures, const std::vector<Point>& points, const std::string& main_label) {
  out += "<div class=\"stats\">";
  for (const Point& point : points) appendStat(out, "прирост к " + point.label, at(at(figures, "points"), point.key.c_str()));
  appendStat(out, "пик", at(figures, "peak"));
  appendStat(out, main_label + " на 10 г углеводов", at(figures, "per10"));
  out += "<div class=\"stat\"><span class=\"m\">старт · углеводы</span><b>" + mealNumber(at(at(figures, "start"), "mean")) +
         " · " + mealNumber(at(at(figures, "carbs"), "mean")) + " г</b><span class=\"m\">n=" + count(at(figures, "n")) +
         "</span></div>";
  out += "</div>\n";
}

bool hasMain(const Json& figures, const std::string& main) {
  const Json& n = at(at(at(figures, "points"), main.c_str()), "n");
  return n.is_number() && n.get<long>() > 0;
}

void appendByStart(std::string& out, const Json& by_start, const std::string& main, const std::string& main_label) {
  if (!by_start.is_object() || main.empty()) return;
  const Json& low = at(by_start, "low");
  const Json& high = at(by_start, "high");
  if (!hasMain(low, main) && !hasMain(high, main)) return;
  const std::string split = mealNumber(at(by_start, "split"));
  out += "<h2>База по стартовому уровню</h2>\n<div class=\"stats\">";
  appendStat(out, "старт ≤ " + split + " → " + main_label, at(at(low, "points"), main.c_str()));
  appendStat(out, "старт > " + split + " → " + main_label, at(at(high, "points"), main.c_str()));
  out += "</div>\n";
}

std::string meanWithN(const Json& mean, const Json& n) { return signedMealNumber(mean) + " · n=" + count(n); }

void appendDifferences(std::string& out, const Json& differences, const std::string& main_label) {
  if (!differences.is_array() || differences.empty()) return;
  appendText(out, "<h2>", "Наблюдаемые разницы с помехами (к " + main_label + ")", "</h2>\n");
  openCardTable(out, {"Фактор", "С ним", "Сравнение", "Разница", "на 10 г У", "Углеводы · старт"});
  for (const Json& difference : differences) {
    out += "<tr>";
    openCell(out, "Фактор");
    appendEscapedHtml(out, textAt(difference, "label"));
    out += "</td>";
    openCell(out, "С ним", true);
    out += meanWithN(at(difference, "mean"), at(difference, "n")) + "</td>";
    openCell(out, "Сравнение", true);
    appendEscapedHtml(out, textAt(difference, "refName") + ": " + meanWithN(at(difference, "refMean"), at(difference, "refN")));
    out += "</td>";
    openCell(out, "Разница", true);
    out += "<b>" + signedMealNumber(at(difference, "diff")) + "</b></td>";
    openCell(out, "на 10 г У", true);
    out += signedMealNumber(at(difference, "per10")) + " / " + signedMealNumber(at(difference, "per10Ref")) + " (" +
           signedMealNumber(at(difference, "per10Diff")) + ")</td>";
    openCell(out, "Углеводы · старт", true);
    out += mealNumber(at(difference, "carbs")) + " г · " + mealNumber(at(difference, "start")) + " / " +
           mealNumber(at(difference, "carbsRef")) + " г · " + mealNumber(at(difference, "startRef"));
    if (!textAt(difference, "note").empty()) appendText(out, "<br><span class=\"m\">", textAt(difference, "note"), "</span>");
    out += "</td></tr>\n";
  }
  closeCardTable(out);
  out += "<p class=\"note\">Это разница средних, а не поправка: факторы пересекаются, доза и стартовый уровень разные, "
         "n маленькие. Колонка «на 10 г У» выравнивает по углеводам.</p>\n";
}

std::string dateOf(const Json& episode_at) {
  auto time = parseIsoTime(episode_at.is_string() ? episode_at.get<std::string>() : std::string());
  return time ? dayMonth(*time) : std::string();
}

void appendPrediction(std::string& out, const Json& prediction, bool with_width) {
  out += "<li>";
  appendBadge(out, at(prediction, "episode"));
  out += " " + dateOf(at(prediction, "episodeAt")) + " ";
  appendEscapedHtml(out, predictionCell(prediction));
  std::vector<std::string> notes;
  if (with_width) notes.push_back("ширина " + mealNumber(at(prediction, "width")));
  if (!textAt(prediction, "model").empty()) notes.push_back(textAt(prediction, "model"));
  if (!notes.empty()) appendText(out, " <span class=\"m\">", joinText(notes, " · "), "</span>");
  if (!textAt(prediction, "criteria").empty()) appendText(out, " — ", textAt(prediction, "criteria"), "");
  out += "</li>\n";
}

void appendPredictions(std::string& out, const Json& predictions) {
  out += "<h2>Прогнозы о продукте — " + count(at(predictions, "hits")) + " из " + count(at(predictions, "closed")) +
         " попали</h2>\n";
  const Json& about = at(predictions, "about");
  if (about.is_array() && !about.empty()) {
    out += "<ul class=\"plain\">\n";
    for (const Json& prediction : about) appendPrediction(out, prediction, true);
    out += "</ul>\n";
  } else {
    out += "<p class=\"m\">Прогнозов, где продукт назван в критериях или допущениях, нет.</p>\n";
  }
  const Json& whole_meal = at(predictions, "wholeMeal");
  if (whole_meal.is_array() && !whole_meal.empty()) {
    out += "<details><summary>Ещё " + std::to_string(whole_meal.size()) +
           " — прогнозы на приём целиком (о продукте не говорят)</summary>\n<ul class=\"plain\">\n";
    for (const Json& prediction : whole_meal) appendPrediction(out, prediction, true);
    out += "</ul></details>\n";
  }
}

void appendEpisodes(std::string& out, const Json& product, const std::vector<Point>& points) {
  out += "<h2>Эпизоды</h2>\n";
  std::vector<std::string> columns = {"№", "Сколько", "У", "Старт"};
  for (const Point& point : points) columns.push_back(point.label);
  columns.emplace_back("Пик");
  columns.emplace_back("Помехи");
  openCardTable(out, columns);
  for (const Json& episode : at(product, "episodes")) {
    out += "<tr>";
    openCell(out, "№");
    appendBadge(out, at(episode, "no"));
    out += " " + dateOf(at(episode, "at")) + " " + clockTime(textAt(episode, "at"));
    if (at(episode, "timeAssumed") == true) out += " <span class=\"approx\" title=\"время допущено\">≈</span>";
    out += "</td>";

    openCell(out, "Сколько");
    std::string amount = mealNumber(at(episode, "amount"));
    if (at(episode, "amount").is_number() && !textAt(episode, "unit").empty()) amount += " " + textAt(episode, "unit");
    appendEscapedHtml(out, amount);
    const std::string status = textAt(episode, "amountStatus");
    if (status == "assumed") out += "<br><span class=\"approx\">≈ допущено</span>";
    else out += status == "given" ? "<br><span class=\"m\">указано</span>" : "<br><span class=\"m\">нет</span>";
    std::vector<std::string> others;
    for (const Json& other : at(episode, "others")) {
      if (other.is_string()) others.push_back(other.get<std::string>());
    }
    if (!others.empty()) appendText(out, "<br><span class=\"m\">+ ", joinText(others, ", "), "</span>");
    out += "</td>";

    openCell(out, "У", true);
    out += mealNumber(at(episode, "carbs")) + "</td>";
    openCell(out, "Старт", true);
    out += mealNumber(at(episode, "start")) + "</td>";
    for (const Point& point : points) {
      openCell(out, point.label, true);
      const Json& delta = at(at(episode, "deltas"), point.key.c_str());
      out += signedMealNumber(delta);
      const Json& minutes = at(at(episode, "minutes"), point.key.c_str());
      if (delta.is_number() && minutes.is_number()) out += " <span class=\"m\">" + mealNumber(minutes) + "′</span>";
      out += "</td>";
    }
    openCell(out, "Пик", true);
    out += signedMealNumber(at(episode, "peak")) + "</td>";

    openCell(out, "Помехи");
    std::vector<std::string> labels, background;
    for (const Json& code : at(episode, "factors")) {
      const std::string label = labelOf(product, code.get<std::string>());
      if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    }
    for (const Json& code : at(episode, "background")) {
      const std::string label = labelOf(product, code.get<std::string>());
      if (std::find(background.begin(), background.end(), label) == background.end()) background.push_back(label);
    }
    if (labels.empty()) out += "чисто";
    else appendText(out, "<span class=\"f\">", joinText(labels, " · "), "</span>");
    if (!background.empty()) appendText(out, "<br><span class=\"f bg\">фон: ", joinText(background, ", "), "</span>");
    out += "</td></tr>\n";
  }
  closeCardTable(out);
}

std::string windowNote(const std::vector<Point>& points) {
  std::vector<std::string> windows;
  for (const Point& point : points) windows.push_back(point.label + " ±" + mealNumber(point.tol));
  return "У прироста — фактическая минута замера: окно " + joinText(windows, ", ") +
         ". Замер после следующей еды приросту не засчитывается.";
}

}  // namespace

std::string renderProductPage(const Json& product) {
  std::string out;
  const long n = at(product, "n").is_number() ? at(product, "n").get<long>() : 0;
  if (n == 0) {
    appendText(out, "<p>", "Эпизодов с «" + textAt(product, "name") + "» в журнале нет.", "</p>\n");
    return out;
  }
  const std::vector<Point> points = pointsOf(product);
  const std::string main = textAt(product, "mainKey");
  const std::string main_label = textAt(product, "mainLabel");
  const Json& amount = at(product, "amount");
  const long clean = at(product, "nClean").is_number() ? at(product, "nClean").get<long>() : 0;
  out += "<p class=\"sub\">Эпизодов " + std::to_string(n) + ": без помех " + std::to_string(clean) + ", с помехами " +
         std::to_string(n - clean) + " · количество: указано " + count(at(amount, "given")) + ", допущено " +
         count(at(amount, "assumed")) + ", нет " + count(at(amount, "none")) + " · время допущено в " +
         count(at(amount, "timeAssumed")) + "</p>\n";

  const Json& background = at(at(product, "settings"), "background");
  out += "<h2>База — эпизоды без помех";
  if (background.is_array() && !background.empty()) out += " (фон допускается)";
  out += "</h2>\n";
  appendFigures(out, at(product, "base"), points, main_label);
  if (!textAt(product, "spreadWarning").empty()) appendText(out, "<p class=\"bad\">", "⚠ " + textAt(product, "spreadWarning"), "</p>\n");
  appendByStart(out, at(product, "byStart"), main, main_label);
  appendDifferences(out, at(product, "differences"), main_label);
  out += "<h2>Все эпизоды</h2>\n";
  appendFigures(out, at(product, "all"), points, main_label);
  appendPredictions(out, at(product, "predictions"));
  appendEpisodes(out, product, points);
  appendText(out, "<p class=\"note\">", windowNote(points), "</p>\n");
  return out;
}

}  // namespace velun
