/*
 * Defines what a valid report definition is, supplies the built-in ones, and stores and lists them
 * as prompts. parseReportDefinition is the way in for stored text: it checks the size limits,
 * parses, then validates, and each query goes through checkReportSql. seedReports puts the
 * built-ins into a program that has never had reports and later refreshes those nobody edited,
 * comparing the stored text with what builtInReportText gives. listReports parses every stored
 * definition again, so a broken one is shown with its errors.
 */
#include "core/assistant/report_definitions.hpp"

#include <algorithm>
#include <array>

#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

constexpr std::array<std::string_view, 4> kParamKinds = {"date", "item", "number", "text"};
// Each kind here needs its own branch in buildReport; one that is added only here would pass
// validation and then render nothing.
constexpr std::array<std::string_view, 7> kBlockKinds = {"day_chart",   "meals", "product", "product_chart",
                                                         "predictions", "query", "text"};
// Matched against whole words in lower case, so a column such as updated_at passes. Place makes no
// difference: the function replace() or the literal 'update' is refused as well.
constexpr std::array<std::string_view, 11> kWritingWords = {"insert", "update", "delete",  "drop",  "alter", "create",
                                                            "replace", "attach", "detach", "pragma", "vacuum"};

// Also serves as a marker: seedReports knows an unedited built-in by a reason that begins with
// these words. The reason it writes on a refresh begins with them too, so a refreshed report is
// still recognised the next time.
constexpr std::string_view kSeedReason = "заготовка отчёта";

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Gives the trimmed text, or empty text when the value is no object, or the key is missing, not
// text or blank. Validation can therefore pass it any array element without testing it first.
std::string nonEmptyText(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? trim(found->get<std::string>()) : std::string();
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters, so a Cyrillic name counts as a word
// too. The cast to unsigned is needed because isalnum is undefined for negative values.
bool isWordByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return std::isalnum(byte) || c == '_' || byte >= 0x80;
}

// "{days}" in SQL is a title's placeholder written where a bound parameter belongs.
bool hasBracePlaceholder(std::string_view sql) {
  // Tries again from every opening brace, so "{{days}" is caught at the second one. Empty braces,
  // or braces around anything but a single word, do not count as a placeholder.
  for (size_t open = sql.find('{'); open != std::string_view::npos; open = sql.find('{', open + 1)) {
    size_t end = open + 1;
    while (end < sql.size() && isWordByte(sql[end])) ++end;
    if (end > open + 1 && end < sql.size() && sql[end] == '}') return true;
  }
  return false;
}

// Splits at every byte that is not an ASCII letter, a digit or an underscore. It knows nothing of
// SQL quoting, so words inside literals and comments are returned as well.
std::vector<std::string> lowerWords(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
      word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has no promised content; clearing it makes the next word start empty.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Puts one line break between parts and none at the end. In the prompts below, neighbouring
// literals without a comma form one line, so a comma is what starts a new one.
std::string lines(std::initializer_list<const char*> parts) {
  std::string text;
  for (const char* part : parts) text += (text.empty() ? "" : "\n") + std::string(part);
  return text;
}

// Shared by the prompts of the day and product reports; a change here alters the text of both.
const char* const kCleanDataParagraph =
    "Главное: чистые данные — редкость, и это норма. Курение, кофе, еда поверх еды, недосып — жизнь, а не брак. "
    "Не выбрасывай эпизоды с помехами и не пиши «вывода нет»: давай оценку с неопределённостью (число, разброс, n). "
    "Не требуй условий, которых в жизни пользователя не будет (фон из settings.background — например курение — не "
    "«убирается»).";

// The definitions are ordered JSON, so their keys are written in the order set here. Any change of
// wording or order changes the resulting text, and seedReports then writes it over the stored
// copies nobody has edited.
std::vector<std::pair<std::string, OrderedJson>> makeBuiltIns() {
  std::vector<std::pair<std::string, OrderedJson>> list;
  OrderedJson day;
  day["name"] = "День: сахар и еда";
  // The name in braces must match a parameter's name below; reportTitle leaves the place empty
  // when there is no label for it.
  day["title"] = "Сахар и еда · {date}";
  day["description"] = "Каждый приём пищи: старт, +30/+60/+120, пик, помехи, прогнозы до замера.";
  day["params"] = OrderedJson::array({OrderedJson{{"name", "date"}, {"kind", "date"}, {"label", "День"}}});
  day["settings"] = OrderedJson{{"background", OrderedJson::array({"smoke"})}};
  day["blocks"] = OrderedJson::array({OrderedJson{{"kind", "day_chart"}},
                                      OrderedJson{{"kind", "meals"}, {"title", "Приёмы пищи"}},
                                      OrderedJson{{"kind", "predictions"}, {"title", "Прогнозы, поставленные в этот день"}}});
  day["prompt"] = lines({
      "Ты пишешь комментарий к отчёту дневника за день: приёмы пищи и сахар вокруг них. Тебе дают только данные "
      "отчёта (JSON).",
      kCleanDataParagraph,
      "Порядок:",
      "1. Прогнозы до замера — первым делом: что ждали, по каким критериям, что вышло. Именно они делают день "
      "доказательным, сколько бы в нём ни было намешано. Широкий коридор говорит меньше узкого — учитывай ширину.",
      "2. По приёмам: подъём от старта (с фактической минутой замера) и что в окне могло добавить — помехи как "
      "поправки, а не как брак; отрезок курения накрывает окно целиком. Замер после следующей еды (after_next_meal) "
      "этому приёму не принадлежит — не приписывай его. Что измерено, а что допущено (≈).",
      "3. Итог дня одной-двумя фразами с цифрами из данных.",
      "4. Какой один замер в обычных условиях пользователя больше всего прояснил бы картину.",
      "Числа — только из данных, новых не вычисляй. 4–7 коротких пунктов. Без советов по лечению и без диагнозов.",
  });
  list.emplace_back("report:day", std::move(day));

  OrderedJson product;
  product["name"] = "Продукт: что делает";
  product["title"] = "Что делает «{item}»";
  product["description"] =
      "База по приёмам без помех, поправки на помехи, прогнозы по эпизодам, измерено/допущено.";
  // Both blocks of this report need the parameter of kind item: without it productOf refuses to
  // build them.
  product["params"] = OrderedJson::array(
      {OrderedJson{{"name", "item"}, {"kind", "item"}, {"type", "food"}, {"label", "Продукт"}},
       OrderedJson{{"name", "days"}, {"kind", "number"}, {"label", "За дней (0 — вся история)"}, {"default", 0}}});
  product["settings"] = OrderedJson{{"background", OrderedJson::array({"smoke"})}};
  product["blocks"] = OrderedJson::array({OrderedJson{{"kind", "product"}}, OrderedJson{{"kind", "product_chart"}}});
  product["prompt"] = lines({
      "Ты пишешь комментарий к отчёту по одному продукту: как менялся сахар после него. Тебе дают только данные "
      "отчёта (JSON).",
      kCleanDataParagraph,
      "Порядок:",
      "1. Базовая величина — по эпизодам без помех (base; фон допускается): прирост к +60/+120 и пик, с разбросом, "
      "n и фактическими минутами замеров. Если есть spread_warning — среднее не описывает эпизоды: опирайся на "
      "by_start (база по стартовому уровню: от высокого старта слив сильнее) и назови это.",
      "2. Наблюдаемые разницы с помехами (observed_differences) — это разница средних, а не поправка. Смотри рядом "
      "дозу (carbs_with против carbs_ref), старт и разницу на 10 г углеводов (per10_diff); если стоит mixed — "
      "разница смешана с количеством, так и скажи.",
      "3. Прогнозы о продукте (predictions_about_product — где продукт назван в критериях/допущениях): сколько "
      "попало, с учётом ширины коридора. Прогнозы на приём целиком о продукте не говорят — не делай из них вывода "
      "о нём.",
      "4. Количество: указано / допущено / нет (amount) и допущенное время — насколько это меняет вывод.",
      "5. Итог: «≈ +X к +60 (разброс …, n=…), при старте выше … — ≈ +Y» — оценка, а не отказ от вывода.",
      "6. Какой следующий эпизод в обычных условиях сильнее всего сузит разброс (например, с замером на +60, с "
      "весом).",
      "Числа — только из данных, новых не вычисляй. 4–7 коротких пунктов. Без советов по лечению.",
  });
  list.emplace_back("report:product", std::move(product));

  // Has no settings of its own, so buildReport works with an empty object for it.
  OrderedJson predictions;
  predictions["name"] = "Прогнозы за период";
  predictions["title"] = "Прогнозы за {days} дн.";
  predictions["description"] = "Все прогнозы до замера за период: попадания по версиям и моделям, критерии.";
  predictions["params"] =
      OrderedJson::array({OrderedJson{{"name", "days"}, {"kind", "number"}, {"label", "За дней"}, {"default", 14}}});
  predictions["blocks"] = OrderedJson::array({OrderedJson{{"kind", "predictions"}, {"title", "Прогнозы"}}});
  predictions["prompt"] = lines({
      "Ты пишешь комментарий к сводке прогнозов дневника. Тебе дают только данные (JSON).",
      "Прогноз до замера — главный материал метода: он делает доказательным любой день, сколько бы в нём ни было "
      "намешано.",
      "1. С критериями до замера (with_criteria) и без них (without_criteria) — разные эпохи, а не разные модели; "
      "сравнивай модели внутри with_criteria.",
      "2. Попадание в широкий коридор стоит меньше, чем в узкий: называй среднюю ширину (mean_width) и попадания в "
      "узкие (narrow).",
      "3. Промахи: куда (выше/ниже коридора) и есть ли в них общее.",
      "4. Какие версии прогнозы поддерживают, а какие расшатывают — по заявленным критериям.",
      "5. Что прогнозировать дальше, чтобы различить конкурирующие версии.",
      "Числа — только из данных. 4–6 пунктов. Без советов по лечению.",
  });
  list.emplace_back("report:predictions", std::move(predictions));
  return list;
}

}  // namespace

// Returns the text of the first problem, or nothing when the query may run. It is called both when
// a definition is validated and again just before the query runs. The brace test comes first, so
// that mistake gets a message saying how parameters are written.
std::optional<std::string> checkReportSql(std::string_view sql) {
  if (hasBracePlaceholder(sql)) {
    return "в SQL параметры пишутся :имя (:days, :from, :to, :item), а {имя} — только в заголовке";
  }
  std::string text = trim(sql);
  // One closing semicolon is forgiven: "SELECT 1;" passes. "SELECT 1;;" still has one left after
  // this step and is refused below, as is a semicolon inside a literal.
  if (text.ends_with(';')) {
    text.pop_back();
    text = trim(text);
  }
  // For "(select 1)" the first word is select, but the first six bytes of the text are "(selec",
  // so the comparison fails.
  const std::vector<std::string> words = lowerWords(text);
  // The text itself must open with the word: "(select" or a comment first is refused.
  const bool opens_with_word = !words.empty() && (words[0] == "select" || words[0] == "with") &&
                               toLowerText(text.substr(0, words[0].size())) == words[0];
  if (!opens_with_word) return "query: только SELECT или WITH";
  if (text.find(';') != std::string::npos) return "query: один оператор, без «;» внутри";
  for (const std::string& word : words) {
    if (oneOf(kWritingWords, word)) return "query: только чтение";
  }
  return std::nullopt;
}

// Gathers every problem, so a person can mend them in one go; only a value that is no object ends
// the check at once. The positions in the messages count from 0.
std::vector<std::string> validateReportDefinition(const Json& definition) {
  if (!definition.is_object()) return {"определение — JSON-объект"};
  std::vector<std::string> errors;
  if (nonEmptyText(definition, "title").empty()) errors.emplace_back("нет title");
  if (definition.contains("params")) {
    const Json& params = definition["params"];
    if (!params.is_array()) {
      errors.emplace_back("params — массив");
    } else {
      for (size_t n = 0; n < params.size(); ++n) {
        const std::string at = "params[" + std::to_string(n) + "]: ";
        if (nonEmptyText(params[n], "name").empty()) errors.push_back(at + "нет name");
        // A missing kind reads as empty text, which is not in the list, so it is reported by the
        // same message as a wrong one.
        if (!oneOf(kParamKinds, nonEmptyText(params[n], "kind"))) errors.push_back(at + "kind — date | item | number | text");
      }
    }
  }
  // A missing key becomes null, so missing, wrongly typed and empty blocks all end in one message.
  const Json blocks = definition.value("blocks", Json());
  if (!blocks.is_array() || blocks.empty()) {
    errors.emplace_back("blocks — непустой массив");
  } else {
    for (size_t n = 0; n < blocks.size(); ++n) {
      const std::string at = "blocks[" + std::to_string(n) + "]: ";
      const std::string kind = nonEmptyText(blocks[n], "kind");
      if (!oneOf(kBlockKinds, kind)) {
        errors.push_back(at + "kind — day_chart | meals | product | product_chart | predictions | query | text");
      } else if (kind == "query") {
        std::string sql = nonEmptyText(blocks[n], "sql");
        if (sql.empty()) sql = nonEmptyText(blocks[n], "query");
        if (sql.empty()) {
          errors.push_back(at + "нет поля sql — текст запроса (SELECT …)");
        } else if (auto problem = checkReportSql(sql)) {
          errors.push_back(at + *problem);
        }
      }
    }
  }
  // The prompt may be left out, but when the key is there it must hold text; null is refused too.
  if (definition.contains("prompt") && !definition["prompt"].is_string()) errors.emplace_back("prompt — строка");
  return errors;
}

// The result holds either a definition or at least one error, never both, so callers may test the
// definition alone. The limits are checked on the raw text, before the parser sees it.
ParsedReportDefinition parseReportDefinition(std::string_view text) {
  if (auto problem = jsonLimitProblem(text)) return {std::nullopt, {"не JSON: " + *problem}};
  Json definition = parseJson(text);
  if (definition.is_discarded()) return {std::nullopt, {"не JSON: текст не разбирается — проверь скобки, кавычки и запятые"}};
  std::vector<std::string> errors = validateReportDefinition(definition);
  if (!errors.empty()) return {std::nullopt, std::move(errors)};
  return {std::move(definition), {}};
}

// The list is made on the first call and lives until the program ends, so references into it stay
// good.
const std::vector<std::pair<std::string, OrderedJson>>& builtInReports() {
  static const std::vector<std::pair<std::string, OrderedJson>> list = makeBuiltIns();
  return list;
}

// seedReports compares this text exactly with the stored one, so another indent would count as a
// change to every built-in.
std::string builtInReportText(const OrderedJson& definition) { return definition.dump(2); }

// Returns true only when the built-ins were put in for the first time; a refresh of existing ones
// returns false. It all runs in one transaction, so the checks and the writes that follow from
// them belong together.
bool seedReports(Repository& repo) {
  return repo.db().transaction([&] {
    const Rows prompts = listPrompts(repo);
    bool any = false;
    for (const Row& prompt : prompts) any = any || textOf(prompt, "code").starts_with(kReportPrefix);
    if (any) {
      // Built-ins nobody edited follow the current wording; an edited one is the person's.
      for (const auto& [code, definition] : builtInReports()) {
        for (const Row& prompt : prompts) {
          // All three must hold for a refresh: the same code, the author ai, and a reason that
          // begins with the seed's words. A built-in with no row in the list is not added back.
          if (textOf(prompt, "code") != code || textOf(prompt, "author") != "ai" ||
              !textOf(prompt, "reason").starts_with(kSeedReason)) {
            continue;
          }
          const std::string text = builtInReportText(definition);
          // Writes only when the text differs, so an unchanged built-in is not stored again on
          // each call.
          if (getPrompt(repo, code) != text) setPrompt(repo, code, text, "ai", "заготовка отчёта обновлена");
        }
      }
      return false;
    }
    // A code once used stays in the row, deleted ones with a "#del-…" suffix: those were removed on purpose.
    const Json ever = repo.db().scalar(
        "SELECT count(*) FROM prompts WHERE profile_id = ? AND substr(code, 1, 7) = 'report:'", {repo.profileId()});
    // Catches a program whose reports were all deleted: the list above shows none, yet the count
    // is still above zero, so nothing is seeded again. The 7 in the query is the length of
    // "report:".
    if (ever.is_number() && ever.get<long long>() > 0) return false;
    bool glucose = false, food = false;
    for (const Row& type : loadTypes(repo)) {
      glucose = glucose || textOf(type, "code") == "glucose";
      food = food || textOf(type, "code") == "food";
    }
    // Leaving here writes nothing, so the count above stays at zero and a later call can still
    // seed once both types exist.
    if (!glucose || !food) return false;
    for (const auto& [code, definition] : builtInReports()) {
      setPrompt(repo, code, builtInReportText(definition), "ai", kSeedReason);
    }
    return true;
  });
}

// A definition that does not parse stays in the list with a null def and its errors, so it can be
// seen and mended. Revisions fall back to 0 and the time of change to null when the row lacks
// them.
Json listReports(const Repository& repo) {
  Json list = Json::array();
  for (const Row& prompt : listPrompts(repo)) {
    const std::string code = textOf(prompt, "code");
    if (!code.starts_with(kReportPrefix)) continue;
    ParsedReportDefinition parsed = parseReportDefinition(getPrompt(repo, code));
    list.push_back({{"code", code},
                    {"def", parsed.def ? std::move(*parsed.def) : Json()},
                    {"errors", parsed.errors},
                    {"revisions", prompt.value("revisions", Json(0))},
                    {"updated_at", prompt.value("updated_at", Json())}});
  }
  return list;
}

}  // namespace velun
