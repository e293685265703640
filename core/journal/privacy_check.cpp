/*
 * Finds the pieces of an export that could say something about its owner and removes the chosen
 * ones. privacyTerms collects words from the repository, exportParts splits the export into keyed
 * texts with the hits found in each, and withholdParts takes a set of those keys and returns a
 * reduced copy. The part keys are the contract between the last two, so adding or renaming a part
 * means changing both. Searching runs on code points instead of UTF-8 bytes, so that offsets,
 * context lengths and letter tests work for Cyrillic.
 */
#include "core/journal/privacy_check.hpp"

#include <algorithm>
#include <optional>

#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/storage/person.hpp"

namespace velun {
namespace {

// Besides being shown as the reason, these two strings mark impersonal hits: addPart compares
// "why" with them, so the reason of a privacy term must not equal either.
const char* const DATE_HIT = "дата";
const char* const UNIT_HIT = "число с единицей";
// Counted in code points, on each side of the match.
const size_t CONTEXT_CHARS = 30;
const size_t LISTED_MATCHES = 4;

// Longer units first, so "ммоль/л" is not read as "мм".
const std::u32string_view UNITS[] = {U"ммоль/л", U"ммоль", U"ккал", U"мкг", U"мг", U"кг", U"мм", U"см", U"ед", U"мл"};

bool isDigit(char32_t cp) { return cp >= U'0' && cp <= U'9'; }
// Cyrillic letters are not included, so a date directly followed by one still ends at a boundary:
// "05.03г" yields "05.03".
bool isAsciiWord(char32_t cp) {
  return isDigit(cp) || (cp >= U'a' && cp <= U'z') || (cp >= U'A' && cp <= U'Z') || cp == U'_';
}
// Lower case is enough because findNumbersWithUnits is given lowercased text. The letter ё lies
// outside the а–я range and needs its own test.
bool isCyrillicLetter(char32_t cp) { return (cp >= U'а' && cp <= U'я') || cp == U'ё'; }
// Covers the non-breaking and narrow spaces that typeset text puts between a number and its unit,
// besides ASCII white space.
bool isBlank(char32_t cp) {
  return cp == U' ' || (cp >= 0x09 && cp <= 0x0D) || cp == 0xA0 || cp == 0x202F || (cp >= 0x2000 && cp <= 0x200A);
}

// A half-open range [start, end) in code points.
struct Match {
  size_t start;
  size_t end;
};

// A pos at the end of the text gives 0, so callers may pass the position right after a character
// without checking it.
size_t digitsFrom(const std::u32string& text, size_t pos) {
  size_t end = pos;
  while (end < text.size() && isDigit(text[end])) ++end;
  return end - pos;
}

// A whole-word date: D.MM or DD.MM, optionally followed by .YY … .YYYY.
std::optional<size_t> dateEnd(const std::u32string& text, size_t start) {
  const auto boundaryAt = [&](size_t pos) { return pos >= text.size() || !isAsciiWord(text[pos]); };
  const size_t run = digitsFrom(text, start);
  for (size_t day_len : {size_t{2}, size_t{1}}) {
    if (run < day_len) continue;
    size_t pos = start + day_len;
    // At least two digits must follow the dot, so "1.5" is no date. A third digit is caught by the
    // boundary test further down, which turns "10.055" away.
    if (pos >= text.size() || text[pos] != U'.' || digitsFrom(text, pos + 1) < 2) continue;
    pos += 3;
    if (pos < text.size() && text[pos] == U'.') {
      const size_t year_run = digitsFrom(text, pos + 1);
      // The longest year is tried first: "05.03.2024" ends at 10. With five digits no length stops
      // at a boundary and the match falls back to "05.03". A run shorter than two skips the loop,
      // and stopping at 1 keeps the unsigned counter from wrapping.
      for (size_t year_len = std::min<size_t>(year_run, 4); year_len >= 2; --year_len) {
        if (boundaryAt(pos + 1 + year_len)) return pos + 1 + year_len;
      }
    }
    if (boundaryAt(pos)) return pos;
  }
  return std::nullopt;
}

std::vector<Match> findDates(const std::u32string& text) {
  std::vector<Match> found;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // A date may not start inside a longer number or Latin word, otherwise the tail of "123.04"
    // would be read as "23.04".
    if (!isDigit(text[pos]) || (pos > 0 && isAsciiWord(text[pos - 1]))) continue;
    if (auto end = dateEnd(text, pos)) {
      found.push_back({pos, *end});
      // The loop adds one, so the search resumes exactly at the end of the match.
      pos = *end - 1;
    }
  }
  return found;
}

// A number, an optional space and a unit that is not the start of a longer word.
std::vector<Match> findNumbersWithUnits(const std::u32string& lower) {
  std::vector<Match> found;
  for (size_t pos = 0; pos < lower.size(); ++pos) {
    // Unlike findDates, a letter right before the number is allowed; just a preceding digit is
    // refused, so a number is tried once from its first digit.
    if (!isDigit(lower[pos]) || (pos > 0 && isDigit(lower[pos - 1]))) continue;
    size_t end = pos + digitsFrom(lower, pos);
    // The separator counts as decimal when a digit follows, so a full stop after a number stays
    // outside. "5,6 ммоль/л" gives end 3, then 4 after the space, and a match of [0, 11).
    if (end + 1 < lower.size() && (lower[end] == U'.' || lower[end] == U',') && isDigit(lower[end + 1])) {
      end += 1 + digitsFrom(lower, end + 1);
    }
    if (end < lower.size() && isBlank(lower[end])) ++end;
    for (std::u32string_view unit : UNITS) {
      // end is at most the text length, so compare does not throw; at the very end it compares an
      // empty piece and finds it different.
      if (lower.compare(end, unit.size(), unit) != 0) continue;
      const size_t after = end + unit.size();
      // Keeps "5 мгновений" from being read as a number in "мг".
      if (after < lower.size() && isCyrillicLetter(lower[after])) continue;
      found.push_back({pos, after});
      pos = after - 1;
      break;
    }
  }
  return found;
}

// The text around a match, white space collapsed, with "…" where it was cut.
std::string around(const std::u32string& text, size_t start, size_t end) {
  // Tested before subtracting because the offsets are unsigned.
  const size_t from = start > CONTEXT_CHARS ? start - CONTEXT_CHARS : 0;
  const size_t to = std::min(text.size(), end + CONTEXT_CHARS);
  std::u32string piece;
  bool pending_space = false;
  for (size_t pos = from; pos < to; ++pos) {
    if (isBlank(text[pos])) {
      // A blank is remembered and written just before the next visible character, which drops
      // blanks at both ends of the piece and merges runs into one space.
      pending_space = !piece.empty();
      continue;
    }
    if (pending_space) piece.push_back(U' ');
    pending_space = false;
    piece.push_back(text[pos]);
  }
  return (from > 0 ? "…" : "") + fromCodePoints(piece) + (to < text.size() ? "…" : "");
}

// Folds the matches into one hit. Six matches list the first four and then " и ещё 2"; the context
// is that of the first match. matches must not be empty, which hitsOf checks before calling.
OrderedJson listedHit(const std::u32string& text, const std::vector<Match>& matches, const char* why) {
  std::string what;
  for (size_t index = 0; index < matches.size() && index < LISTED_MATCHES; ++index) {
    if (index > 0) what += ", ";
    what += fromCodePoints(text.substr(matches[index].start, matches[index].end - matches[index].start));
  }
  if (matches.size() > LISTED_MATCHES) what += " и ещё " + std::to_string(matches.size() - LISTED_MATCHES);
  return {{"what", what}, {"why", why}, {"around", around(text, matches[0].start, matches[0].end)}};
}

// Gives one hit per term found, at its first occurrence, then at most one for dates and one for
// numbers with units. Offsets found in the lowercased text are applied to the original one, so
// this relies on toLowerText keeping the number of code points.
OrderedJson hitsOf(std::string_view text_in, const std::vector<PrivacyTerm>& terms) {
  OrderedJson hits = OrderedJson::array();
  const std::u32string text = toCodePoints(text_in);
  const std::u32string lower = toCodePoints(toLowerText(text_in));
  for (const PrivacyTerm& term : terms) {
    const std::u32string wanted = toCodePoints(toLowerText(term.term));
    const size_t at = lower.find(wanted);
    // An empty term would be found at position 0 of whatever text is searched, hence the first
    // test. The search is by substring, so a term inside a longer word counts too.
    if (wanted.empty() || at == std::u32string::npos) continue;
    hits.push_back({{"what", term.term}, {"why", term.why}, {"around", around(text, at, at + wanted.size())}});
  }
  if (auto dates = findDates(text); !dates.empty()) hits.push_back(listedHit(text, dates, DATE_HIT));
  if (auto numbers = findNumbersWithUnits(lower); !numbers.empty()) hits.push_back(listedHit(text, numbers, UNIT_HIT));
  return hits;
}

std::string textAt(const OrderedJson& object, const char* key) {
  return object.is_object() && object.contains(key) && object[key].is_string() ? object[key].get<std::string>() : "";
}

// Returns a reference into the object, or to a static empty array that outlives the call, so
// callers can loop without copying or checking. The object must live as long as the reference is
// used.
const OrderedJson& listAt(const OrderedJson& object, const char* key) {
  static const OrderedJson none = OrderedJson::array();
  return object.is_object() && object.contains(key) && object[key].is_array() ? object[key] : none;
}

std::string quickEventsText(const OrderedJson& events) {
  std::vector<std::string> described;
  for (const auto& event : events) {
    std::vector<std::string> words;
    for (const char* key : {"item", "amount", "amount_unit"}) {
      if (!event.is_object() || !event.contains(key) || event[key].is_null()) continue;
      // valueText is called with a Json, while the export is an OrderedJson; the round trip
      // through text converts between them.
      const std::string word = valueText(Json::parse(event[key].dump()));
      if (!word.empty()) words.push_back(word);
    }
    described.push_back(joinText(words, " "));
  }
  return joinText(described, ", ");
}

// An empty text adds no part, so there is no key for it to withhold. A part is personal when it
// holds a hit from a privacy term; dates and numbers with units alone do not make it so. The
// medicine list is personal whatever its hits.
void addPart(OrderedJson& parts, const std::string& key, const std::string& label, const std::string& text,
             const std::vector<PrivacyTerm>& terms) {
  if (text.empty()) return;
  OrderedJson hits = hitsOf(text, terms);
  bool personal = key == MEDICINES_PART;
  for (const auto& hit : hits) personal = personal || (hit["why"] != DATE_HIT && hit["why"] != UNIT_HIT);
  parts.push_back({{"key", key}, {"label", label}, {"text", text}, {"hits", std::move(hits)}, {"personal", personal}});
}

}  // namespace

std::vector<PrivacyTerm> privacyTerms(const Repository& repo) {
  std::vector<PrivacyTerm> terms;
  std::set<std::string> seen;
  // The first source of a word wins: medicines are added before the city, places and devices, so a
  // repeated word keeps the earlier reason. Values that are not strings are skipped, which lets
  // callers pass a null for a missing field.
  const auto add = [&](const Json& text, const char* why) {
    if (!text.is_string()) return;
    const std::string term = trim(text.get<std::string>());
    if (utf8Length(term) < 3 || !seen.insert(toLowerText(term)).second) return;
    terms.push_back({term, why});
  };
  for (const Row& item : listItems(repo)) {
    if (item["type_code"] != "med") continue;
    add(item["name"], "твоё лекарство из справочника");
    for (const Json& alias : item["aliases"]) add(alias, "твоё лекарство из справочника");
  }
  // city, district, places and instruments are read with operator[] on a const object, so
  // getPerson has to supply these four keys.
  const Json person = getPerson(repo);
  add(person["city"], "город из «Обо мне»");
  add(person["district"], "район из «Обо мне»");
  for (const Json& place : person["places"]) {
    add(place.value("name", Json()), "твоё место из «Обо мне»");
    add(place.value("address", Json()), "адрес из «Обо мне»");
  }
  for (const Json& instrument : person["instruments"]) {
    add(instrument.value("name", Json()), "твой прибор");
    add(instrument.value("model", Json()), "модель твоего прибора");
  }
  return terms;
}

// The index in a rule key is the position in the exported array, so keys chosen from this list
// must go to withholdParts together with the same export. A rule that is not a string yields an
// empty text and no part, yet still takes up its index.
OrderedJson exportParts(const OrderedJson& exported, const std::vector<PrivacyTerm>& terms) {
  OrderedJson parts = OrderedJson::array();
  const OrderedJson profile = exported.value("profile", OrderedJson::object());
  addPart(parts, "description", "Описание программы", textAt(profile, "description"), terms);
  if (exported.contains("prompts") && exported["prompts"].is_object()) {
    for (const auto& [code, body] : exported["prompts"].items()) {
      addPart(parts, "prompt:" + code, "Промпт «" + code + "»",
              body.is_string() ? body.get<std::string>() : body.dump(), terms);
    }
  }
  const OrderedJson& rules = listAt(exported, "rules");
  for (size_t index = 0; index < rules.size(); ++index) {
    addPart(parts, "rule:" + std::to_string(index), "Правило программы",
            rules[index].is_string() ? rules[index].get<std::string>() : "", terms);
  }
  std::vector<std::string> medicines;
  for (const auto& item : listAt(exported, "items")) {
    if (textAt(item, "type") == "med") medicines.push_back(textAt(item, "name"));
  }
  addPart(parts, std::string(MEDICINES_PART), "Справочник лекарств (" + std::to_string(medicines.size()) + ")",
          joinText(medicines, ", "), terms);
  std::vector<std::string> notes;
  for (const auto& measure : listAt(exported, "measures")) {
    // Measures without a note are left out, so with no notes the joined text is empty and the part
    // disappears.
    if (!textAt(measure, "note").empty()) notes.push_back(textAt(measure, "name") + ": " + textAt(measure, "note"));
  }
  addPart(parts, "measures:notes", "Заметки к мерам", joinText(notes, "\n"), terms);
  std::vector<std::string> goals;
  for (const auto& goal : listAt(exported, "goal_templates")) {
    goals.push_back(textAt(goal, "title") + " — " + textAt(goal, "note"));
  }
  addPart(parts, "goals", "Цели-заготовки (" + std::to_string(goals.size()) + ")", joinText(goals, "\n"), terms);
  std::vector<std::string> buttons;
  for (const auto& button : listAt(exported, "quick_templates")) {
    buttons.push_back(textAt(button, "label") + ": " + quickEventsText(listAt(button, "events")));
  }
  addPart(parts, "quick", "Быстрые кнопки (" + std::to_string(buttons.size()) + ")", joinText(buttons, "\n"), terms);
  return parts;
}

OrderedJson withholdParts(const OrderedJson& exported, const std::set<std::string>& keys) {
  OrderedJson copy = exported;
  // The description is blanked, not erased, so the profile keeps its key.
  if (keys.count("description") && copy.contains("profile") && copy["profile"].is_object()) {
    copy["profile"]["description"] = "";
  }
  if (copy.contains("prompts") && copy["prompts"].is_object()) {
    // The loop walks the original while erasing from the copy, because erasing from the object
    // being iterated would invalidate the iteration.
    for (const auto& [code, body] : exported["prompts"].items()) {
      if (keys.count("prompt:" + code)) copy["prompts"].erase(code);
    }
  }
  if (copy.contains("rules") && copy["rules"].is_array()) {
    OrderedJson kept = OrderedJson::array();
    // Indexes refer to the untouched array, so dropping one rule does not shift the others: with
    // "rule:0" and "rule:2" out of four, rules 1 and 3 stay.
    for (size_t index = 0; index < exported["rules"].size(); ++index) {
      if (!keys.count("rule:" + std::to_string(index))) kept.push_back(exported["rules"][index]);
    }
    copy["rules"] = std::move(kept);
  }
  if (keys.count(std::string(MEDICINES_PART)) && copy.contains("items") && copy["items"].is_array()) {
    OrderedJson kept = OrderedJson::array();
    for (const auto& item : exported["items"]) {
      if (textAt(item, "type") != "med") kept.push_back(item);
    }
    copy["items"] = std::move(kept);
  }
  if (keys.count("measures:notes") && copy.contains("measures") && copy["measures"].is_array()) {
    for (auto& measure : copy["measures"]) {
      // The measures themselves stay; each one that is an object ends up with an empty note,
      // including one that had none before.
      if (measure.is_object()) measure["note"] = "";
    }
  }
  // The whole key goes, and exportSummary then drops its line instead of reporting a zero.
  if (keys.count("goals")) copy.erase("goal_templates");
  if (keys.count("quick")) copy.erase("quick_templates");
  return copy;
}

// The types, items, rules and measures lines are written even at zero; the main document, goals
// and quick buttons get a line when their key is present.
std::vector<std::string> exportSummary(const OrderedJson& exported) {
  std::vector<std::string> lines;
  lines.push_back("видов записей — " + std::to_string(listAt(exported, "types").size()));
  lines.push_back("справочник — " + std::to_string(listAt(exported, "items").size()));
  std::vector<std::string> codes;
  if (exported.contains("prompts") && exported["prompts"].is_object()) {
    for (const auto& [code, body] : exported["prompts"].items()) codes.push_back(code);
  }
  lines.push_back("промпты — " + (codes.empty() ? std::string("нет") : joinText(codes, ", ")));
  lines.push_back("правила программы — " + std::to_string(listAt(exported, "rules").size()));
  lines.push_back("меры — " + std::to_string(listAt(exported, "measures").size()));
  if (exported.contains("documents") && exported["documents"].is_object() && exported["documents"].contains("main")) {
    lines.push_back("заготовка главного документа (без твоих записей)");
  }
  if (exported.contains("goal_templates")) {
    lines.push_back("цели-заготовки — " + std::to_string(listAt(exported, "goal_templates").size()));
  }
  if (exported.contains("quick_templates")) {
    lines.push_back("быстрые кнопки — " + std::to_string(listAt(exported, "quick_templates").size()));
  }
  return lines;
}

}  // namespace velun
