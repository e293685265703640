/*
 * Renders a meal analysis as HTML: an error paragraph, a note that there is no food, or a table of
 * meals with prediction criteria and a footnote below. `renderMealsTable` reads the settings back
 * from the analysis, so columns and footnote match the values it was made with. The append helpers
 * write the inside of a cell into one shared string, while the row loop opens and closes the cells
 * in column order. Journal text such as names, units and labels is escaped on its way out.
 */
#include "core/journal/meals_table.hpp"

#include <algorithm>
#include <vector>

#include "core/common/html.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/meal_html.hpp"
#include "core/journal/meal_settings.hpp"
#include "core/journal/prediction_summary.hpp"

namespace velun {
namespace {

// The person reads "количество" and "углеводы", not the codes the record keeps.
std::string assumedPartName(const std::string& code, const Json& nutrients) {
  // The fixed codes come first, so a nutrient with the same code cannot rename them. A code that
  // matches nothing, or whose nutrient has no name, is shown as it is.
  if (code == "amount") return "количество";
  if (code == "at") return "время";
  if (code == "from") return "начало отрезка";
  if (nutrients.is_array()) {
    for (const Json& nutrient : nutrients) {
      if (textOf(nutrient, "code") == code && !textOf(nutrient, "name").empty()) return toLowerText(textOf(nutrient, "name"));
    }
  }
  return code;
}

// Writes the items separated by commas, then one line of nutrient sums. An item with assumed
// fields gets a ≈ whose tooltip names them.
void appendFood(std::string& out, const Json& meal, const Json& nutrients) {
  bool first = true;
  for (const Json& item : memberOf(meal, "items")) {
    if (!first) out += ", ";
    first = false;
    const Json& assumed = memberOf(item, "assumed");
    if (assumed.is_array() && !assumed.empty()) {
      std::vector<std::string> parts;
      for (const Json& part : assumed) {
        if (part.is_string()) parts.push_back(assumedPartName(part.get<std::string>(), nutrients));
      }
      out += "<span class=\"approx\" title=\"";
      appendEscapedHtml(out, "допущено: " + joinText(parts, ", "));
      out += "\">≈</span>";
    }
    appendEscapedHtml(out, textOf(item, "name"));
    if (memberOf(item, "amount").is_number()) {
      out += "<span class=\"m\"> ";
      // The unit is text from the record, so number and unit are joined first and escaped
      // together.
      std::string amount = mealNumber(memberOf(item, "amount"));
      if (!textOf(item, "unit").empty()) amount += " " + textOf(item, "unit");
      appendEscapedHtml(out, amount);
      out += "</span>";
    }
  }
  std::vector<std::string> sums;
  for (const Json& nutrient : nutrients) {
    // Sums are looked up by nutrient code and listed in the order of `nutrients`; one that is not
    // a number is left out. "Углеводы" with 45.3 gives "У 45,3". The prefix counts characters,
    // since a Cyrillic letter takes two bytes in UTF-8.
    const Json& sum = memberOf(memberOf(meal, "sum"), textOf(nutrient, "code").c_str());
    if (sum.is_number()) sums.push_back(utf8Prefix(textOf(nutrient, "name"), 1) + " " + mealNumber(sum));
  }
  if (!sums.empty()) {
    out += "<br><span class=\"m\">";
    appendEscapedHtml(out, joinText(sums, " · "));
    out += "</span>";
  }
}

void appendStart(std::string& out, const Json& start) {
  if (!start.is_object()) {
    out += "нет";
    return;
  }
  // Comparing with `true` holds only for a JSON boolean, so a missing or null flag counts as not
  // set.
  if (memberOf(start, "assumed") == true) out += "<span class=\"approx\">≈</span>";
  out += mealNumber(memberOf(start, "value"));
  // The minus is fixed text, so `min` of a start is expected as a count of minutes before the
  // meal, without its own sign.
  out += " <span class=\"m\">−" + mealNumber(memberOf(start, "min")) + "′</span>";
}

void appendPoint(std::string& out, const Json& point) {
  if (!point.is_object()) {
    out += "—";
    return;
  }
  // Handled before the ordinary case and returned from, so such a reading shows its value and the
  // number of the later meal but no gain. `mealsInPeriod` sets `nextNo` to match the renumbered
  // rows.
  if (memberOf(point, "afterNextMeal") == true) {
    out += "<span class=\"m\" title=\"замер уже после следующей еды — этому приёму не засчитан\">";
    out += mealNumber(memberOf(point, "value")) + " " + mealNumber(memberOf(point, "min")) + "′ → приём " + mealNumber(memberOf(point, "nextNo"));
    out += "</span>";
    return;
  }
  out += mealNumber(memberOf(point, "value"));
  // Without a numeric gain only the value and its minute are shown. The class depends on the
  // `significant` flag from the analysis; no threshold is compared here.
  if (memberOf(point, "delta").is_number()) {
    out += memberOf(point, "significant") == true ? " <span class=\"sig\">" : " <span class=\"noise\">";
    out += signedMealNumber(memberOf(point, "delta")) + "</span>";
  }
  out += " <span class=\"m\">" + mealNumber(memberOf(point, "min")) + "′</span>";
}

void appendPeak(std::string& out, const Json& peak) {
  if (!peak.is_object()) {
    out += "—";
    return;
  }
  out += mealNumber(memberOf(peak, "value"));
  if (memberOf(peak, "delta").is_number()) out += " " + signedMealNumber(memberOf(peak, "delta"));
  out += " <span class=\"m\">" + mealNumber(memberOf(peak, "min")) + "′";
  // Tells the reader that the peak was looked for only up to the next meal.
  if (memberOf(peak, "cut") == true) out += " до след. еды";
  out += "</span>";
}

// Factors of one label make one group: "курево 11:30–11:45, +40′".
void appendFactors(std::string& out, const Json& factors) {
  // One label with all its time marks; `background` selects the style of the whole group.
  struct Group {
    std::string label;
    bool background;
    std::vector<std::string> marks;
  };
  std::vector<Group> groups;
  for (const Json& factor : factors) {
    const bool background = memberOf(factor, "background") == true;
    // The suffix becomes part of the label that groups are matched by, so a background factor does
    // not merge with an ordinary one of the same name.
    const std::string label = textOf(factor, "label") + (background ? " (фон)" : "");
    const Json& span = memberOf(factor, "span");
    // A span is shown by its clock times, anything else by its minute relative to the meal; a
    // missing minute counts as 0 and reads "+0′".
    const std::string mark = span.is_object() ? textOf(span, "from") + "–" + textOf(span, "to")
                                              : minuteMark(memberOf(factor, "min").is_number() ? memberOf(factor, "min").get<double>() : 0);
    // A linear search keeps groups in the order they first appear. Strength at −20 and cardio at
    // +40, both labelled "нагрузка", give "нагрузка −20′, +40′".
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) { return g.label == label; });
    if (group == groups.end()) groups.push_back({label, background, {mark}});
    else group->marks.push_back(mark);
  }
  // Reached only without factors of either kind: a meal with background alone shows that
  // background instead.
  if (groups.empty()) {
    out += "чисто";
    return;
  }
  for (size_t index = 0; index < groups.size(); ++index) {
    if (index > 0) out += " · ";
    out += groups[index].background ? "<span class=\"f bg\">" : "<span class=\"f\">";
    appendEscapedHtml(out, groups[index].label + " " + joinText(groups[index].marks, ", "));
    out += "</span>";
  }
}

void appendPredictions(std::string& out, const Json& predictions) {
  if (!predictions.is_array() || predictions.empty()) {
    out += "—";
    return;
  }
  for (size_t index = 0; index < predictions.size(); ++index) {
    if (index > 0) out += "<br>";
    appendEscapedHtml(out, predictionCell(predictions[index]));
  }
}

// Collects the items in a string of its own, so the heading and list tags are written only when
// some prediction has criteria. The badge ties each item to its table row.
void appendCriteria(std::string& out, const Json& meals) {
  std::string list;
  for (const Json& meal : meals) {
    for (const Json& prediction : memberOf(meal, "predictions")) {
      if (!hasCriteria(memberOf(prediction, "criteria"))) continue;
      list += "<li>";
      appendBadge(list, memberOf(meal, "no"));
      list += " ";
      appendEscapedHtml(list, predictionCell(prediction));
      if (!textOf(prediction, "model").empty()) {
        list += " <span class=\"m\">";
        appendEscapedHtml(list, textOf(prediction, "model"));
        list += "</span>";
      }
      list += " — ";
      appendEscapedHtml(list, textOf(prediction, "criteria"));
      list += "</li>\n";
    }
  }
  if (list.empty()) return;
  out += "<h3>Прогнозы и их критерии</h3>\n<ul class=\"plain\">\n" + list + "</ul>\n";
}

// Returns plain text; the caller escapes it once as a whole, so no markup may be added here.
std::string footnote(const MealSettings& settings) {
  std::string text = "Старт — последний замер не раньше чем за " + formatNumber(settings.startBefore, 1) + " мин до еды. ";
  std::vector<std::string> point_notes;
  for (const MealPoint& point : settings.points) {
    // A point without a tolerance shows a dash after the ±, as its column is kept too.
    point_notes.push_back(point.label + " — ближайший замер в ±" + (point.tol ? formatNumber(*point.tol, 1) : "—") + " мин");
  }
  if (!point_notes.empty()) text += joinText(point_notes, "; ") + "; рядом — фактические минуты. ";
  text += "Прирост — от старта; зелёный — больше порога типа, серый — в пределах шума. ≈ — допущено, а не измерено. "
          "Еда в пределах " + formatNumber(settings.mealGap, 1) + " мин — один приём.";
  std::vector<std::string> labels;
  for (const auto& [code, label] : settings.factors) {
    // Labels are listed once, in factor order: the eight default factors give seven labels.
    if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
  }
  if (!labels.empty()) text += " Помехи — " + joinText(labels, ", ") + " в окне от старта до +120.";
  if (!settings.background.empty()) {
    std::vector<std::string> background;
    // A background code that is not a factor has no label and appears as the code itself.
    for (const std::string& code : settings.background) background.push_back(settings.labelOf(code));
    text += " Фон (приём «грязным» не делает): " + joinText(background, ", ") + ".";
  }
  return text;
}

}  // namespace

std::string renderMealsTable(const Json& analysis, const std::string& title) {
  std::string out;
  // Checked before the meals, because a failed analysis also has an empty list and would otherwise
  // be reported as a period without food.
  if (!textOf(analysis, "error").empty()) {
    out += "<p>";
    appendEscapedHtml(out, textOf(analysis, "error"));
    out += "</p>\n";
    return out;
  }
  out += "<h2>";
  appendEscapedHtml(out, title);
  out += "</h2>\n";
  const Json& meals = memberOf(analysis, "meals");
  if (!meals.is_array() || meals.empty()) {
    out += "<p>Еды в журнале за этот период нет.</p>\n";
    return out;
  }
  const MealSettings settings = mealSettingsOfAnalysis(memberOf(analysis, "settings"));
  std::vector<std::string> columns = {"№", "Еда · состав", "Старт"};
  // Points sit between three leading and three closing columns, nine in all with the default
  // points. The cells of each row below must follow the same order.
  for (const MealPoint& point : settings.points) columns.push_back(point.label);
  for (const char* column : {"Пик", "Помехи", "Прогноз"}) columns.emplace_back(column);
  openCardTable(out, columns);
  for (const Json& meal : meals) {
    out += "<tr>";
    openCell(out, "№");
    appendBadge(out, memberOf(meal, "no"));
    out += " " + clockTime(textOf(meal, "at")) + "</td>";
    openCell(out, "Еда · состав");
    appendFood(out, meal, memberOf(analysis, "nutrients"));
    out += "</td>";
    openCell(out, "Старт", true);
    appendStart(out, memberOf(meal, "start"));
    out += "</td>";
    for (const MealPoint& point : settings.points) {
      openCell(out, point.label, true);
      // The label heads the column, but the reading is found by the point's key; a meal without it
      // gets a dash.
      appendPoint(out, memberOf(memberOf(meal, "points"), point.key.c_str()));
      out += "</td>";
    }
    openCell(out, "Пик", true);
    appendPeak(out, memberOf(meal, "peak"));
    out += "</td>";
    openCell(out, "Помехи");
    appendFactors(out, memberOf(meal, "factors"));
    out += "</td>";
    openCell(out, "Прогноз");
    appendPredictions(out, memberOf(meal, "predictions"));
    out += "</td></tr>\n";
  }
  closeCardTable(out);
  // The criteria list follows the closed table and covers the meals in the same order.
  appendCriteria(out, meals);
  out += "<p class=\"note\">";
  appendEscapedHtml(out, footnote(settings));
  out += "</p>\n";
  return out;
}

}  // namespace velun
