/*
 * Turns an amount given in everyday units into a quantity in an item's basis unit, then scales the
 * item's stored composition by it. itemComposition calls convertAmount, which tries the item's own
 * portion and the given measures in a fixed order and records in `via` which route won.
 * isAssumedAmount later reads `via` to tell guesses from counted amounts. Words for units are
 * compared by a crude Russian stem, so different case forms of one word can meet.
 */
#include "core/journal/amount_conversion.hpp"

#include <array>

#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

const std::array<std::u32string_view, 13> CASE_ENDINGS = {U"ами", U"ями", U"ов", U"ев", U"ей", U"ам", U"ям",
                                                          U"ах",  U"ях",  U"ом", U"ем", U"ой", U"ую"};
// Includes the soft sign and й, so that they are stripped from the end of a word along with true
// vowels.
const std::u32string_view VOWELS = U"аеёиоуыэюяйь";
const std::array<std::string_view, 8> PIECE_WORDS = {"шт",     "штука",    "штуки",    "порция",
                                                     "порции", "упаковка", "упаковки", "уп"};

bool isVowel(char32_t cp) { return VOWELS.find(cp) != std::u32string_view::npos; }

// Gives nothing for a row that is not an object or lacks the key, so callers need not check the
// shape first.
std::optional<double> numberAt(const Json& row, const char* key) {
  return row.is_object() && row.contains(key) ? parseNumber(row[key]) : std::nullopt;
}

// A size of zero is no size: it would turn any amount into nothing.
std::optional<double> positiveAt(const Json& row, const char* key) {
  auto number = numberAt(row, key);
  return number && *number > 0 ? number : std::nullopt;
}

}  // namespace

// An empty portion unit is taken to be the basis unit. A unit that differs from it voids the
// portion, because multiplying by it would give a quantity in the wrong unit.
std::optional<double> portionSize(const Json& item) {
  auto amount = positiveAt(item, "portion_amount");
  if (!amount) return std::nullopt;
  const std::string portion_unit = normalizeText(textOf(item, "portion_unit"));
  if (!portion_unit.empty() && portion_unit != normalizeText(textOf(item, "basis_unit"))) return std::nullopt;
  return amount;
}

std::string unitStem(std::string_view word) {
  std::u32string cps = toCodePoints(normalizeText(word));
  // The leftmost place from which the rest is one ending or a run of vowels.
  size_t cut = cps.size();
  // Scanning from the left and stopping at the first hit removes the longest ending: "кружками" is
  // cut at "ами", giving "кружк", before the lone "и" is ever tried. A word made only of vowels is
  // cut to nothing.
  for (size_t start = 0; start < cps.size() && cut == cps.size(); ++start) {
    std::u32string_view rest(cps.data() + start, cps.size() - start);
    bool all_vowels = true;
    for (char32_t cp : rest) all_vowels = all_vowels && isVowel(cp);
    bool ending = false;
    for (auto candidate : CASE_ENDINGS) ending = ending || rest == candidate;
    if (all_vowels || ending) cut = start;
  }
  cps.resize(cut);
  // The vowel that drops in the genitive plural: "кружек" → "кружк".
  const size_t n = cps.size();
  if (n >= 2 && !isVowel(cps[n - 1]) && (cps[n - 2] == U'о' || cps[n - 2] == U'е' || cps[n - 2] == U'ё')) {
    cps.erase(n - 2, 1);
  }
  return fromCodePoints(cps);
}

bool unitWordsMatch(std::string_view first, std::string_view second) {
  const std::string a = normalizeText(first);
  const std::string b = normalizeText(second);
  if (a == b) return true;
  const std::string stem_b = unitStem(b);
  // The length floor keeps very short or empty stems from matching each other by accident; such
  // words match only when equal after normalising.
  return utf8Length(stem_b) >= 3 && unitStem(a) == stem_b;
}

// The order of the checks decides the result. A missing amount becomes one portion, or else the
// basis amount, or else 1. A bare number counts portions if the item has one: 2 with a portion of
// 330 gives 660. After that come the basis unit, the portion's name, the measures, and last the
// generic piece words.
std::optional<Conversion> convertAmount(const Json& item, std::optional<double> amount, std::string_view unit_in,
                                        const Rows& measures) {
  const std::string unit = normalizeText(unit_in);
  const std::string basis_unit = normalizeText(textOf(item, "basis_unit"));
  const auto portion = portionSize(item);
  if (!amount) {
    return Conversion{portion ? *portion : positiveAt(item, "basis_amount").value_or(1), "default", std::nullopt};
  }
  if (unit.empty()) {
    if (portion) return Conversion{*amount * *portion, "portion", std::nullopt};
    return Conversion{*amount, "direct", std::nullopt};
  }
  // Without a basis unit there is nothing to convert to, so the amount passes through whatever its
  // unit says.
  if (basis_unit.empty() || unit == basis_unit) return Conversion{*amount, "direct", std::nullopt};
  const std::string portion_name = textOf(item, "portion_name");
  if (portion && !trim(portion_name).empty() && unitWordsMatch(unit, portion_name)) {
    return Conversion{*amount * *portion, "portion", std::nullopt};
  }
  for (const Row& measure : measures) {
    auto size = positiveAt(measure, "amount");
    // A measure sized in another unit is skipped, since its number could not be added to this
    // basis. Among the rest the first match wins, so the order of `measures` matters.
    if (!size || normalizeText(textOf(measure, "unit")) != basis_unit) continue;
    if (unitWordsMatch(unit, textOf(measure, "name"))) return Conversion{*amount * *size, "measure", measure};
  }
  // Tried last, so that a measure whose name matches such a word takes precedence over the item's
  // portion.
  if (portion) {
    for (std::string_view piece : PIECE_WORDS) {
      if (unit == piece) return Conversion{*amount * *portion, "portion", std::nullopt};
    }
  }
  return std::nullopt;
}

bool isAssumedAmount(const Conversion& conversion) {
  if (conversion.via == "default") return true;
  return conversion.via == "measure" && conversion.measure && !flagOf(*conversion.measure, "verified");
}

Json itemComposition(const Json& type, const Json& item, std::optional<double> amount, std::string_view unit,
                     const Rows& measures) {
  Json values = Json::object();
  const Json data = parsedJsonOf(item, "data");
  if (!data.is_object() || data.empty()) return values;
  auto conversion = convertAmount(item, amount, unit, measures);
  if (!conversion) return values;
  // With a basis of 100 and a quantity of 250 the factor is 2.5, so a stored 3 becomes 7.5. A
  // missing or zero basis amount counts as 1, which also keeps the division defined.
  const double factor = conversion->quantity / positiveAt(item, "basis_amount").value_or(1);
  for (const Json& field : fieldsOf(type)) {
    if (!flagOf(field, "from_item")) continue;
    const std::string code = textOf(field, "code");
    // A value stored as text is left out, even if it reads as a number.
    if (!data.contains(code) || !data[code].is_number()) continue;
    values[code] = roundTo(data[code].get<double>() * factor, 1);
  }
  return values;
}

}  // namespace velun
