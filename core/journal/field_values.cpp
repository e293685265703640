/*
 * Turns raw JSON input into values typed by a field's kind, and gathers what it refuses in two
 * wordings, one for the model and one for the person. checkFieldValues looks up the field for each
 * given value and hands the raw value to coerceFieldValue, which relies on parseNumber, parseBool
 * and valueText. The accepted values land in `data` first; required fields, the dictionary item
 * and the assumed marks are checked afterwards, because the required check reads `data`. Nothing
 * is kept between calls.
 */
#include "core/journal/field_values.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <set>
#include <utility>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

// These are compared with the output of normalizeText, so a new word must be written in the form
// that function yields.
const std::string_view TRUE_WORDS[] = {"да", "true", "есть", "1", "принял", "был"};
const std::string_view FALSE_WORDS[] = {"нет", "false", "0", "не принял", "пропустил", "не был"};

// Works on its own copy of the text: "1 234,5" becomes "1234.5". Only the first comma is replaced,
// so "1,234,5" turns into "1.234,5" and is refused, while "1,234" reads as 1.234.
std::optional<double> parseNumberText(std::string text) {
  std::erase_if(text, [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; });
  // Spaces people put between thousands may also be no-break ones.
  for (std::string_view nbsp : {"\xC2\xA0", "\xE2\x80\xAF"}) {
    for (auto pos = text.find(nbsp); pos != std::string::npos; pos = text.find(nbsp)) text.erase(pos, nbsp.size());
  }
  if (auto comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  std::string_view digits = text;
  // std::from_chars does not accept a leading plus, so "+5" needs it removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end is compared too:
  // "62kg" is refused, not read as 62. It also accepts "inf" and "nan", which the finite check
  // turns away.
  if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string joinOptions(const Json& options) {
  std::string out;
  if (!options.is_array()) return out;
  for (const Json& option : options) {
    if (!out.empty()) out += ", ";
    out += valueText(option);
  }
  return out;
}

// Only where zero cannot be true: a refusal of a value that can be loses what the person meant to keep,
// so types of the person's own (steps, a temperature outside) and lab values, which may be 0, stay out.
constexpr std::pair<std::string_view, std::string_view> POSITIVE_MEASURES[] = {
    {"glucose", "value"}, {"weight", "value"}, {"pressure", "sys"},
    {"pressure", "dia"},  {"pressure", "pulse"}, {"cardio", "pulse"},
};

// The three names belong to the record itself and are not looked up among the type's fields.
bool isKnownAssumed(const Json& type, const std::string& code) {
  if (code == "amount" || code == "at" || code == "from") return true;
  return findField(type, code) != nullptr;
}

}  // namespace

bool isFieldKind(std::string_view kind) {
  return std::find(FIELD_KINDS.begin(), FIELD_KINDS.end(), kind) != FIELD_KINDS.end();
}

std::optional<double> parseNumber(const Json& value) {
  if (value.is_number()) {
    double number = value.get<double>();
    return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
  }
  if (value.is_string()) return parseNumberText(value.get<std::string>());
  return std::nullopt;
}

std::optional<double> formNumber(const Json& value, std::string_view label) {
  if (isEmptyInput(value)) return std::nullopt;
  if (auto number = parseNumber(value)) return number;
  throw UserError(std::string(label) + ": не понял число «" + trim(valueText(value)) + "»");
}

// Numbers go through their text form, so 1 and 1.0 both match "1" and give true, 0 gives false,
// and 2 gives no answer.
std::optional<bool> parseBool(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (!value.is_string() && !value.is_number()) return std::nullopt;
  const std::string word = normalizeText(valueText(value));
  for (std::string_view yes : TRUE_WORDS) {
    if (word == yes) return true;
  }
  for (std::string_view no : FALSE_WORDS) {
    if (word == no) return false;
  }
  return std::nullopt;
}

std::string valueText(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "";
  if (value.is_number_float()) {
    double number = value.get<double>();
    // 62.0 is written as "62" instead of "62.0". The 1e15 bound keeps the cast within long long;
    // larger values fall through to dump().
    if (std::isfinite(number) && number == std::floor(number) && std::fabs(number) < 1e15) {
      return std::to_string(static_cast<long long>(number));
    }
  }
  return value.dump();
}

bool isEmptyInput(const Json& value) {
  return value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty());
}

double roundTo(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double rounded = std::floor(value * scale + 0.5) / scale;
  return rounded == 0 ? 0 : rounded;  // no "-0"
}

CoercedValue coerceFieldValue(const Json& field, const Json& raw) {
  const std::string code = textOf(field, "code");
  const std::string kind = textOf(field, "kind");
  const std::string shown = valueText(raw);
  // Builds both wordings of one refusal. The reason leaves the field out because checkFieldValues
  // puts the field's name in front of it.
  const auto notUnderstood = [&](std::string reason) {
    return CoercedValue{nullptr, code + ": не понял значение «" + shown + "» для вида " + kind, std::move(reason)};
  };

  if (kind == "number" || kind == "int" || kind == "scale") {
    auto number = parseNumber(raw);
    if (!number) return notUnderstood("не понял число «" + shown + "»");
    if (kind == "number") return {*number, "", ""};
    // Both int and scale round before anything else, so the scale limits are tested on the rounded
    // value: on a 1–10 scale 10.4 is stored as 10, while 10.5 becomes 11 and is refused.
    const auto whole = static_cast<long long>(roundTo(*number, 0));
    if (kind == "scale") {
      const Json options = parsedJsonOf(field, "options");
      if (options.is_object()) {
        auto low = parseNumber(options.value("min", Json()));
        auto high = parseNumber(options.value("max", Json()));
        // A limit that is missing or not a number leaves that side of the scale open.
        if ((low && whole < *low) || (high && whole > *high)) {
          const std::string range =
              valueText(options.value("min", Json())) + "–" + valueText(options.value("max", Json()));
          return {nullptr, code + ": " + shown + " вне шкалы " + range, shown + " вне шкалы " + range};
        }
      }
    }
    return {whole, "", ""};
  }
  if (kind == "bool") {
    auto flag = parseBool(raw);
    if (!flag) return notUnderstood("не понял «" + shown + "» — нужно да или нет");
    return {*flag, "", ""};
  }
  if (kind == "enum") {
    const Json options = parsedJsonOf(field, "options");
    const std::string wanted = normalizeText(shown);
    if (options.is_array()) {
      for (const Json& option : options) {
        // Returns the declared option, not the typed text, so differences that normalizeText evens
        // out do not reach the stored data.
        if (normalizeText(valueText(option)) == wanted) return {option, "", ""};
      }
    }
    // Also reached when the options are not an array; the list in the brackets is then empty.
    const std::string among = "«" + shown + "» нет среди вариантов (" + joinOptions(options) + ")";
    return {nullptr, code + ": " + among, among};
  }
  if (kind == "text") return {shown, "", ""};
  return notUnderstood("не понял «" + shown + "»");
}

bool mustBePositive(std::string_view type_code, std::string_view field_code) {
  return std::find(std::begin(POSITIVE_MEASURES), std::end(POSITIVE_MEASURES),
                   std::pair{type_code, field_code}) != std::end(POSITIVE_MEASURES);
}

std::string FieldCheck::message() const {
  std::string out;
  for (const auto& problem : problems) {
    if (!out.empty()) out += "; ";
    out += problem;
  }
  return out;
}

// Keeps going after a problem, so one call reports them together. `data` may be partly filled when
// the check fails, so callers need to look at ok() before using it.
FieldCheck checkFieldValues(const Json& type, const Json& values, const FieldCheckOptions& options) {
  FieldCheck check;
  std::set<std::string> unread;  // fields already refused: the person hears of them once
  const std::string type_code = textOf(type, "code");
  if (values.is_object()) {
    for (const auto& [code, raw] : values.items()) {
      // A blank value is skipped, not refused; if the field is required, the loop over the type's
      // fields below reports it as not filled in.
      if (isEmptyInput(raw)) continue;
      const Json* field = findField(type, code);
      if (!field) {
        check.problems.push_back("поля «" + code + "» у типа " + type_code + " нет");
        check.forPerson.push_back("Поля «" + code + "» у «" + textOf(type, "name") + "» нет");
        continue;
      }
      if (flagOf(*field, "hidden")) {
        check.problems.push_back("поле «" + code + "» у типа " + type_code + " скрыто — новых значений не принимает");
        check.forPerson.push_back(textOf(*field, "name") + ": поле скрыто — новых значений не принимает");
        continue;
      }
      CoercedValue coerced = coerceFieldValue(*field, raw);
      if (!coerced.problem.empty()) {
        check.problems.push_back(coerced.problem);
        check.forPerson.push_back(textOf(*field, "name") + ": " + coerced.reason);
        // Without this mark a required field holding "abc" would be reported to the person twice,
        // as unreadable and as not filled in. The model's list still gets both entries.
        unread.insert(code);
        continue;
      }
      // Tests the coerced value: 0.4 in an int field has already become 0 and is refused here,
      // while the message shows what was typed.
      if (coerced.value.is_number() && coerced.value.get<double>() <= 0 && mustBePositive(type_code, code)) {
        const std::string reason = valueText(raw) + " — такого замера не бывает, нужно больше 0";
        check.problems.push_back(code + ": " + reason);
        check.forPerson.push_back(textOf(*field, "name") + ": " + reason);
        unread.insert(code);
        continue;
      }
      check.data[code] = std::move(coerced.value);
    }
  }

  bool has_item_fields = false;
  for (const Json& field : fieldsOf(type)) {
    const bool from_item = flagOf(field, "from_item");
    // Must stay above the `continue` below, since that skips from_item fields and the item check
    // after the loop depends on this flag.
    has_item_fields = has_item_fields || from_item;
    if (!options.check_required || from_item || !flagOf(field, "required")) continue;
    const std::string code = textOf(field, "code");
    if (!check.data.contains(code)) {
      check.problems.push_back(type_code + ": не заполнено обязательное поле " + code);
      if (!unread.contains(code)) check.forPerson.push_back(textOf(field, "name") + ": нужно заполнить");
    }
  }
  // Fields marked from_item are exempt from the required check; a missing item is reported once
  // here instead. This holds for corrections too, as check_required is not consulted.
  if (flagOf(type, "has_items") && has_item_fields && !options.has_item) {
    check.problems.push_back(type_code + ": нужно имя из справочника (item)");
    check.forPerson.push_back("Из справочника: нужно имя");
  }
  if (options.assumed.is_array()) {
    for (const Json& entry : options.assumed) {
      const std::string code = valueText(entry);
      if (!isKnownAssumed(type, code)) {
        check.problems.push_back("assumed: «" + code + "» — не amount, at, from и не поле типа " + type_code);
        check.forPerson.push_back("Допущено: «" + code + "» — такого у записи нет");
      }
    }
  }
  return check;
}

}  // namespace velun
