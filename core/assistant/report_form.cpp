/*
 * Reshapes a report definition into the flat rows a form can show and rebuilds a definition from
 * them. reportFormOf reads the settings through mealSettings, so defaults appear as ordinary
 * values, and it sets keys that have no field aside as extras. definitionOfForm writes the shown
 * fields first and merges the extras after them, so an edited field wins over a kept one. Missing
 * or wrongly typed members read as empty and no messages are produced here; validation is the
 * caller's step.
 */
#include "core/assistant/report_form.hpp"

#include <algorithm>
#include <vector>

#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/meal_settings.hpp"

namespace velun {
namespace {

// Returns a reference into the given object, or to a shared null when the key is absent or the
// value is no object. Lookups can therefore be nested without checks, but the object must outlive
// the result.
const OrderedJson& member(const OrderedJson& object, const char* key) {
  static const OrderedJson none;
  if (!object.is_object()) return none;
  auto found = object.find(key);
  return found == object.end() ? none : *found;
}

// Numbers are written out, so a default of 5 shows as "5" in a text field. Null, booleans, arrays
// and objects give an empty string.
std::string text(const OrderedJson& object, const char* key) {
  const OrderedJson& value = member(object, key);
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return {};
}

// Anything but an array reads as an empty list, so the loops over params, points and blocks simply
// do not run.
const OrderedJson& list(const OrderedJson& object, const char* key) {
  static const OrderedJson empty = OrderedJson::array();
  const OrderedJson& value = member(object, key);
  return value.is_array() ? value : empty;
}

// The keys of an object other than the shown ones.
OrderedJson extraOf(const OrderedJson& object, std::initializer_list<const char*> shown) {
  // The shown names must match the keys the form handles itself: a key missing from that list
  // would be carried twice, and a key listed without a field would be lost.
  OrderedJson extra = OrderedJson::object();
  if (!object.is_object()) return extra;
  for (const auto& [key, value] : object.items()) {
    if (std::none_of(shown.begin(), shown.end(), [&](const char* name) { return key == name; })) extra[key] = value;
  }
  return extra;
}

void addExtra(OrderedJson& into, const OrderedJson& extra) {
  if (!extra.is_object()) return;
  for (const auto& [key, value] : extra.items()) {
    // Keys already present win, so this must run after the shown fields are written.
    if (!into.contains(key)) into[key] = value;
  }
}

// Accepts a JSON number or a string parseNumber can read, because form fields may send either.
// Other types give nothing.
std::optional<double> numberOf(const OrderedJson& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parseNumber(Json(value.get<std::string>()));
  return std::nullopt;
}

OrderedJson numberOrText(const OrderedJson& value) {
  // Null marks a value that is not a number; the caller then keeps the text itself.
  auto number = numberOf(value);
  return number ? OrderedJson(*number) : OrderedJson();
}

// A whole number stays whole in the stored text: 60, not 60.0.
OrderedJson storedNumber(double value) {
  if (value == static_cast<double>(static_cast<long long>(value))) return static_cast<long long>(value);
  return value;
}

}  // namespace

OrderedJson reportFormOf(const OrderedJson& definition) {
  const OrderedJson& settings = member(definition, "settings");
  // mealSettings gets an object in every case; missing settings become an empty one, and the
  // windows, points and factors then come from its defaults.
  const MealSettings merged = mealSettings(settings.is_object() ? settings : OrderedJson::object());
  OrderedJson form = OrderedJson::object();
  form["name"] = text(definition, "name");
  form["title"] = text(definition, "title");
  form["description"] = text(definition, "description");
  form["prompt"] = text(definition, "prompt");

  OrderedJson params = OrderedJson::array();
  for (const OrderedJson& param : list(definition, "params")) {
    // A parameter without a kind is shown as "number", and that kind is written out on the way
    // back. This is one of the filled-in defaults that the editor's baseline has to allow for.
    params.push_back({{"name", text(param, "name")},
                      {"kind", text(param, "kind").empty() ? "number" : text(param, "kind")},
                      {"label", text(param, "label")},
                      {"type", text(param, "type")},
                      {"default", text(param, "default")},
                      {"extra", extraOf(param, {"name", "kind", "label", "type", "default"})}});
  }
  form["params"] = std::move(params);

  form["windows"] = {{"startBefore", storedNumber(merged.startBefore)},
                     {"mealGap", storedNumber(merged.mealGap)},
                     {"peakAfter", storedNumber(merged.peakAfter)}};
  OrderedJson points = OrderedJson::array();
  for (const MealPoint& point : merged.points) {
    OrderedJson extra = OrderedJson::object();
    // A key of its own is kept; the default "p{min}" is made again from the minutes.
    if (!point.min || point.key != "p" + storedNumber(*point.min).dump()) extra["key"] = point.key;
    // With min 60 and key "p60" the extra stays empty; a key such as "peak" travels in it. An
    // absent min or tol becomes null, which definitionOfForm leaves out again.
    points.push_back({{"label", point.label},
                      {"min", point.min ? storedNumber(*point.min) : OrderedJson()},
                      {"tol", point.tol ? storedNumber(*point.tol) : OrderedJson()},
                      {"extra", std::move(extra)}});
  }
  form["points"] = std::move(points);

  OrderedJson factors = OrderedJson::array();
  std::vector<std::string> background;
  // The ticks come from the definition's own background list, not from the merged settings;
  // entries that are not strings are passed over.
  for (const OrderedJson& code : list(settings, "background")) {
    if (code.is_string()) background.push_back(code.get<std::string>());
  }
  OrderedJson background_extra = OrderedJson::array();
  for (const auto& [code, name] : merged.factors) {
    const bool ticked = std::find(background.begin(), background.end(), code) != background.end();
    factors.push_back({{"code", code}, {"name", name}, {"background", ticked}});
  }
  for (const std::string& code : background) {
    // A background code without a factor row has no box to tick. With factors {a} and background
    // [a, b], row a is ticked and b goes to backgroundExtra, from where definitionOfForm appends
    // it.
    const bool listed = std::any_of(merged.factors.begin(), merged.factors.end(), [&](const auto& f) { return f.first == code; });
    if (!listed) background_extra.push_back(code);
  }
  form["factors"] = std::move(factors);

  OrderedJson blocks = OrderedJson::array();
  for (const OrderedJson& block : list(definition, "blocks")) {
    const OrderedJson& chart = member(block, "chart");
    std::string sql = text(block, "sql");
    // "query" is accepted as another spelling of "sql". It is also named in the shown keys below,
    // so the rebuilt block holds only "sql".
    if (sql.empty()) sql = text(block, "query");
    // An empty chart value means no chart. A chart object without a mark counts as "line", so it
    // is not mistaken for a block with no chart.
    blocks.push_back({{"kind", text(block, "kind")},
                      {"title", text(block, "title")},
                      {"sql", sql},
                      {"chart", chart.is_object() ? (text(chart, "mark").empty() ? "line" : text(chart, "mark")) : ""},
                      {"x", text(chart, "x")},
                      {"y", text(chart, "y")},
                      {"md", text(block, "md")},
                      {"extra", extraOf(block, {"kind", "title", "sql", "query", "chart", "md"})}});
  }
  form["blocks"] = std::move(blocks);
  // "points" is named here because the points have rows of their own; otherwise the old list would
  // be carried along as an extra.
  form["windowsExtra"] = extraOf(member(settings, "windows"), {"startBefore", "mealGap", "peakAfter", "points"});
  form["settingsExtra"] = extraOf(settings, {"windows", "factors", "background"});
  form["backgroundExtra"] = std::move(background_extra);
  form["extra"] = extraOf(definition, {"name", "title", "description", "params", "settings", "blocks", "prompt"});
  return form;
}

OrderedJson definitionOfForm(const OrderedJson& form) {
  OrderedJson definition = OrderedJson::object();
  // Blankness is judged on the trimmed text, but the text is stored as typed. The title, unlike
  // name and description, is written even when empty.
  if (!trim(text(form, "name")).empty()) definition["name"] = text(form, "name");
  definition["title"] = text(form, "title");
  if (!trim(text(form, "description")).empty()) definition["description"] = text(form, "description");

  OrderedJson params = OrderedJson::array();
  for (const OrderedJson& row : list(form, "params")) {
    const std::string name = trim(text(row, "name"));
    // A row without a name is dropped whole, together with its extras.
    if (name.empty()) continue;
    const std::string kind = text(row, "kind");
    OrderedJson param = {{"name", name}, {"kind", kind}, {"label", text(row, "label")}};
    // An item parameter gets a type and no default; other kinds get a default only when the field
    // is not blank.
    if (kind == "item") {
      param["type"] = trim(text(row, "type")).empty() ? "food" : trim(text(row, "type"));
    } else if (!trim(text(row, "default")).empty()) {
      const OrderedJson number = numberOrText(member(row, "default"));
      // For kind "number" the text "5" is stored as 5. Text that is not a number stays text, and
      // so does "5" under any other kind.
      param["default"] = kind == "number" && number.is_number() ? storedNumber(number.get<double>())
                                                                 : OrderedJson(trim(text(row, "default")));
    }
    addExtra(param, member(row, "extra"));
    params.push_back(std::move(param));
  }
  definition["params"] = std::move(params);

  OrderedJson windows = OrderedJson::object();
  for (const char* key : {"startBefore", "mealGap", "peakAfter"}) {
    // A field that is blank or unreadable is left out rather than stored as null or zero, so
    // reading the definition again brings back the default.
    if (auto number = numberOf(member(member(form, "windows"), key))) windows[key] = storedNumber(*number);
  }
  OrderedJson points = OrderedJson::array();
  for (const OrderedJson& row : list(form, "points")) {
    OrderedJson point = {{"label", trim(text(row, "label"))}};
    if (auto min = numberOf(member(row, "min"))) point["min"] = storedNumber(*min);
    if (auto tol = numberOf(member(row, "tol"))) point["tol"] = storedNumber(*tol);
    // Brings back a point's own key when reportFormOf had set one aside.
    addExtra(point, member(row, "extra"));
    points.push_back(std::move(point));
  }
  windows["points"] = std::move(points);
  addExtra(windows, member(form, "windowsExtra"));
  OrderedJson factors = OrderedJson::object();
  OrderedJson background = OrderedJson::array();
  for (const OrderedJson& row : list(form, "factors")) {
    const std::string code = trim(text(row, "code"));
    if (code.empty()) continue;
    // Factors are an object keyed by code, so a later row with the same code replaces the earlier
    // name. A blank name falls back to the code.
    factors[code] = trim(text(row, "name")).empty() ? code : trim(text(row, "name"));
    // Only a boolean true counts as ticked; a missing or null flag does not.
    if (member(row, "background") == true) background.push_back(code);
  }
  for (const OrderedJson& code : list(form, "backgroundExtra")) background.push_back(code);
  OrderedJson settings = {{"windows", std::move(windows)}, {"factors", std::move(factors)}, {"background", std::move(background)}};
  addExtra(settings, member(form, "settingsExtra"));
  definition["settings"] = std::move(settings);

  OrderedJson blocks = OrderedJson::array();
  for (const OrderedJson& row : list(form, "blocks")) {
    const std::string kind = text(row, "kind");
    OrderedJson block = {{"kind", kind}};
    // A text block gets no title. Since extraOf leaves "title" out of the extras, an old one does
    // not return through addExtra either; the same holds for sql, chart and md in blocks of other
    // kinds.
    if (kind != "text" && !trim(text(row, "title")).empty()) block["title"] = trim(text(row, "title"));
    if (kind == "query") {
      block["sql"] = text(row, "sql");
      const std::string mark = text(row, "chart");
      if (!mark.empty()) block["chart"] = {{"mark", mark}, {"x", trim(text(row, "x"))}, {"y", trim(text(row, "y"))}};
    }
    if (kind == "text") block["md"] = text(row, "md");
    addExtra(block, member(row, "extra"));
    blocks.push_back(std::move(block));
  }
  definition["blocks"] = std::move(blocks);
  if (!trim(text(form, "prompt")).empty()) definition["prompt"] = text(form, "prompt");
  // Merged last, so unknown top-level keys end up after the known ones and cannot replace them.
  addExtra(definition, member(form, "extra"));
  return definition;
}

}  // namespace velun
