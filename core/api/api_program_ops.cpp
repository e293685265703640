/*
 * Serves the operations on what surrounds the journal: programs, record types, item dictionaries,
 * measures, the "about me" record and quick buttons. Reads reshape stored rows into JSON with a
 * fixed set of keys. Writes either go through runApiTool, the path of the chat's tools, or check
 * their parameters here and call the storage functions directly. The handlers return plain Json,
 * which ApiRun converts to ApiResult, and programApiOperations at the end ties each to its route.
 * They work on whatever program the repository has chosen, as runApiOperation sets it before the
 * call.
 */
#include <algorithm>

#include "core/api/api_operations.hpp"
#include "core/api/api_tools.hpp"
#include "core/api/api_values.hpp"
#include "core/common/errors.hpp"
#include "core/common/text.hpp"
#include "core/journal/field_values.hpp"
#include "core/journal/items.hpp"
#include "core/journal/measures.hpp"
#include "core/journal/type_edit.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/person.hpp"
#include "core/storage/profiles.hpp"

namespace velun {
namespace {

Json profiles(Repository& repo, const Json&, std::string_view) {
  Json list = Json::array();
  for (const Row& profile : listProfiles(repo)) {
    list.push_back({{"id", profile["id"]}, {"name", profile["name"]}, {"description", memberOf(profile, "description")}});
  }
  return list;
}

// Outside programs get the keys named here and no others, so a new property of a field stays
// hidden until it is added. `options` and `hidden` appear only when set, so a reader must take
// their absence as no options and not hidden.
Json fieldOf(const Json& field) {
  Json out = {{"code", memberOf(field, "code")},
              {"name", memberOf(field, "name")},
              {"kind", memberOf(field, "kind")},
              {"unit", memberOf(field, "unit")},
              {"from_item", flagOf(field, "from_item")},
              {"required", flagOf(field, "required")}};
  if (!memberOf(field, "options").is_null()) out["options"] = memberOf(field, "options");
  if (flagOf(field, "hidden")) out["hidden"] = true;
  return out;
}

Json types(Repository& repo, const Json&, std::string_view) {
  Json list = Json::array();
  for (const Row& type : loadTypes(repo)) {
    Json fields = Json::array();
    for (const Json& field : memberOf(type, "fields")) fields.push_back(fieldOf(field));
    list.push_back({{"code", type["code"]},
                    {"name", type["name"]},
                    {"has_items", flagOf(type, "has_items")},
                    {"main_field", memberOf(type, "main_field")},
                    {"aggregate", memberOf(type, "aggregate")},
                    {"threshold_rel", memberOf(type, "threshold_rel")},
                    {"threshold_abs", memberOf(type, "threshold_abs")},
                    {"fields", std::move(fields)}});
  }
  return list;
}

Json aboutMe(Repository& repo, const Json&, std::string_view) { return getPerson(repo); }

Json quickButtons(Repository& repo, const Json&, std::string_view) {
  const Json person = getPerson(repo);
  // A person record without buttons, or with something other than an array under `quick`, still
  // answers [], so callers can loop over the result without a check.
  return person.contains("quick") && person["quick"].is_array() ? person["quick"] : Json::array();
}

// A fixed answer that reads neither the repository nor the parameters; it has to be edited by hand
// when the abilities change.
Json capabilities(Repository&, const Json&, std::string_view) {
  return {{"self", {{"process", "приложение на ПК"}, {"render", true}, {"notify", true}, {"camera", false}}}};
}

Json typeProposals(Repository& repo, const Json& params, std::string_view) {
  Json list = Json::array();
  // Without `status` only the pending proposals are listed; decided ones have to be asked for by
  // their own status.
  for (const Row& proposal : listTypeProposals(repo, apiText(params, "status").value_or("pending"))) {
    list.push_back({{"id", proposal["id"]},
                    {"type", memberOf(proposal, "type_code")},
                    {"action", memberOf(proposal, "action")},
                    {"payload", memberOf(proposal, "payload")},
                    {"reason", memberOf(proposal, "reason")},
                    {"status", memberOf(proposal, "status")},
                    {"created_by", memberOf(proposal, "created_by")},
                    {"decided_at", memberOf(proposal, "decided_at")}});
  }
  return list;
}

Json measures(Repository& repo, const Json&, std::string_view) {
  Json list = Json::array();
  for (const Row& measure : listMeasures(repo)) {
    list.push_back({{"name", measure["name"]},
                    {"amount", memberOf(measure, "amount")},
                    {"unit", memberOf(measure, "unit")},
                    {"verified", flagOf(measure, "verified")},
                    {"note", memberOf(measure, "note")}});
  }
  return list;
}

// Carries the user's own words beside the tool's arguments. The `quote` stays in the arguments and
// `user_text` is the text it is taken from, which is why the operations that use this function
// require both.
ApiToolWords personWords(const Json& params) {
  ApiToolWords words;
  words.quoteText = apiText(params, "user_text").value_or("");
  return words;
}

Json quickButtonOp(Repository& repo, const Json& params, std::string_view) {
  Json args = params;
  // `events` is read through apiJsonValue so that the tool gets a JSON value and not its text
  // form. When it is absent it stays absent, as the key is not created for actions that do not
  // send it.
  if (args.contains("events")) args["events"] = apiJsonValue(params, "events");
  return {{"message", runApiTool(repo, "quick_button", args, personWords(params)).content}};
}

Json updateAboutMeOp(Repository& repo, const Json& params, std::string_view) {
  Json args = params;
  for (const char* key : {"add_place", "add_instrument"}) {
    // Both parameters may be plain text or an object written as text, and the opening brace
    // decides: "kitchen" is passed on as it is, while {"name": "kitchen"} is parsed first. Leading
    // spaces do not matter, because the text is trimmed for the test.
    if (auto text = apiText(params, key); text && trim(*text).starts_with('{')) args[key] = apiJsonValue(params, key);
  }
  // The tool has to finish before getPerson is called below, so that the answer shows the record
  // as it stands after the change.
  const ToolResult result = runApiTool(repo, "update_about_me", args, personWords(params));
  return {{"message", result.content}, {"about_me", getPerson(repo)}};
}

Json proposeTypeChangeOp(Repository& repo, const Json& params, std::string_view) {
  // No user words are passed, unlike for quick buttons and "about me": this operation asks for a
  // `reason` instead of a quote. The id in the answer comes from the tool's extra data.
  const ToolResult result = runApiTool(repo, "propose_type_change", params, {});
  return {{"id", memberOf(result.extra, "proposalId")}, {"status", "pending"}, {"message", result.content}};
}

// Stores the type itself with the status "proposed", where propose_type_change goes through a tool
// and leaves a separate proposal. The two marks given to addType, "proposed" and "ai", tell this
// type from one the user made, and the user has to switch it on.
Json proposeTypeOp(Repository& repo, const Json& params, std::string_view) {
  const Json fields = apiJsonValue(params, "fields");
  if (!fields.is_array()) throw ApiError(400, "fields — массив полей");
  const std::string id = addType(repo,
                                 {{"code", apiText(params, "code").value_or("")},
                                  {"name", apiText(params, "name").value_or("")},
                                  {"has_items", apiFlag(params, "has_items")},
                                  {"fields", fields}},
                                 {.status = "proposed", .created_by = "ai"});
  return {{"id", id},
          {"status", "proposed"},
          {"message", "Тип предложен — появится, когда пользователь включит его в Профиль → Типы"}};
}

Json listItemsOp(Repository& repo, const Json& params, std::string_view) {
  return {{"text", runApiTool(repo, "list_items", params, {}).content}};
}

Json saveMeasureOp(Repository& repo, const Json& params, std::string_view) {
  // A missing amount becomes null here and is refused like any other value that does not read as a
  // number. The test is for the presence of a number, so 0 passes it.
  const auto amount = parseNumber(params.value("amount", Json()));
  if (!amount) throw ApiError(400, "amount — число");
  // The name is trimmed and lowercased before saving, so " Cup " and "cup" are stored under the
  // same name. The answer returns this form, which is the one a caller will meet in the list of
  // measures.
  const std::string name = toLowerText(trim(apiText(params, "name").value_or("")));
  const auto note = apiText(params, "note");
  // A note that was not sent is stored as null and not as empty text.
  saveMeasure(repo, {{"name", name},
                     {"amount", *amount},
                     {"unit", apiText(params, "unit").value_or("")},
                     {"verified", apiFlag(params, "verified")},
                     {"note", note ? Json(*note) : Json()}});
  return {{"saved", name}};
}

Json itemsOp(Repository& repo, const Json& params, std::string_view) {
  const std::string type = apiText(params, "type").value_or("");
  Json list = Json::array();
  for (const Row& item : listItems(repo)) {
    // An empty `type` lets every item through. An unknown code is no error here and gives an empty
    // list, while saving and deleting answer 404 for it through typeNamed.
    if (!type.empty() && textOf(item, "type_code") != type) continue;
    const Json& portion_amount = memberOf(item, "portion_amount");
    list.push_back({{"type", memberOf(item, "type_code")},
                    {"name", item["name"]},
                    {"aliases", memberOf(item, "aliases")},
                    {"basis_amount", memberOf(item, "basis_amount")},
                    {"basis_unit", memberOf(item, "basis_unit")},
                    {"data", memberOf(item, "data")},
                    {"portion", portion_amount.is_null() ? Json()
                                                         : Json{{"name", memberOf(item, "portion_name")},
                                                                {"amount", portion_amount},
                                                                {"unit", memberOf(item, "portion_unit")}}},
                    {"source", memberOf(item, "source")}});
  }
  return list;
}

// Returns a reference into `types`, so the caller must keep those rows in a variable for as long
// as it uses the type; passing the result of loadTypes directly would leave the reference
// dangling.
const Row& typeNamed(const Rows& types, const std::string& code) {
  for (const Row& type : types) {
    if (textOf(type, "code") == code) return type;
  }
  throw ApiError(404, "нет типа «" + code + "»");
}

// A number as people type it: spaces dropped, a decimal comma read as a point.
std::optional<double> typedNumber(const Json& value) {
  if (value.is_number()) return value.get<double>();
  // Null, booleans, arrays and objects are no number. Text goes on to parseNumber without its
  // spaces, so "1 250,5" arrives there as "1250,5".
  if (!value.is_string()) return std::nullopt;
  std::string text = value.get<std::string>();
  std::erase_if(text, [](char c) { return c == ' '; });
  return parseNumber(Json(text));
}

// Faults of the request as a whole (unknown type, no dictionary, wrong or too long list) throw
// before anything is written. Faults of a single entry are collected in `problems` while the other
// entries are still saved, so a caller has to read `problems` even after a 200.
Json saveItemsOp(Repository& repo, const Json& params, std::string_view client) {
  const std::string code = trim(apiText(params, "type").value_or(""));
  const Rows types = loadTypes(repo);
  const Row& type = typeNamed(types, code);
  if (!flagOf(type, "has_items")) {
    throw ApiError(400, "у типа «" + code + "» нет справочника");
  }
  const Json items = apiJsonValue(params, "items");
  if (!items.is_array() || items.empty()) throw ApiError(400, "items — непустой массив");
  if (items.size() > 500) throw ApiError(400, "не больше 500 позиций за раз");
  std::vector<std::string> allowed;
  for (const Json& field : memberOf(type, "fields")) {
    // Only fields marked from_item take their value from the dictionary, so only their codes are
    // accepted as keys of an entry's `data`.
    if (flagOf(field, "from_item")) allowed.push_back(textOf(field, "code"));
  }
  const std::string allowed_text = allowed.empty() ? "—" : joinText(allowed, ", ");
  Json saved = Json::array(), problems = Json::array();
  long long created = 0, updated = 0;
  // One transaction covers the whole batch. Bad entries are passed over with `continue` and not
  // thrown, since an exception would leave the transaction and end the work on the remaining
  // entries too.
  repo.db().transaction([&] {
    for (size_t index = 0; index < items.size(); ++index) {
      const Json& entry = items[index];
      const std::string name = trim(textOf(entry, "name"));
      if (name.empty()) {
        // Without a name the position is all that identifies the entry. It counts from zero, so
        // "#0" is the first one.
        problems.push_back("#" + std::to_string(index) + ": нет имени");
        continue;
      }
      ItemOptions options;
      if (const Json& data = memberOf(entry, "data"); data.is_object()) {
        for (const auto& [key, value] : data.items()) {
          // A bad key or value costs only itself: `continue` moves on to the next key and the item
          // is still saved. With "kcal" as the one allowed code, {"kcal": 52, "colour": "red"}
          // saves kcal = 52 and adds one problem for "colour".
          if (std::find(allowed.begin(), allowed.end(), key) == allowed.end()) {
            problems.push_back(name + ": поля «" + key + "» у типа " + code + " нет (есть: " + allowed_text + ")");
            continue;
          }
          const auto number = typedNumber(value);
          if (!number) {
            problems.push_back(name + ": «" + key + "» = «" + (value.is_string() ? value.get<std::string>() : value.dump()) +
                               "» — не число");
            continue;
          }
          options.data[key] = *number;
        }
      }
      bool skip = false;
      // A wrong amount drops the whole entry, unlike a wrong value in `data`. The flag is used
      // instead of leaving at once so that both amounts are checked and both problems reported.
      // Null and blank text mean that the amount was not given, which is allowed.
      for (const char* key : {"basis_amount", "portion_amount"}) {
        const Json& given = memberOf(entry, key);
        if (given.is_null() || (given.is_string() && trim(given.get<std::string>()).empty())) continue;
        if (!typedNumber(given)) {
          problems.push_back(name + ": " + key + " не число");
          skip = true;
        }
      }
      if (skip) continue;
      // From here on an amount that gives no number was simply not sent, and the option keeps the
      // default of ItemOptions. The same holds for the texts below, which are set only when they
      // are not empty.
      if (auto basis = typedNumber(memberOf(entry, "basis_amount"))) options.basis_amount = *basis;
      if (!textOf(entry, "basis_unit").empty()) options.basis_unit = textOf(entry, "basis_unit");
      if (auto portion = typedNumber(memberOf(entry, "portion_amount"))) {
        options.portion_amount = *portion;
        if (!textOf(entry, "portion_name").empty()) options.portion_name = textOf(entry, "portion_name");
        // The name and unit of a portion count only together with its amount. A missing unit falls
        // back to that of the basis: basis_unit "g" and portion_amount 30 give a portion of 30 g.
        // With neither unit sent, portion_unit is left alone.
        const std::string unit = textOf(entry, "portion_unit").empty() ? textOf(entry, "basis_unit") : textOf(entry, "portion_unit");
        if (!unit.empty()) options.portion_unit = unit;
      }
      for (const Json& alias : memberOf(entry, "aliases")) {
        // Aliases that are not text are passed over without an entry in `problems`.
        if (alias.is_string()) options.aliases.push_back(alias);
      }
      // An entry that names no source gets the client's label, which is "API" for a request that
      // came over HTTP.
      options.source = textOf(entry, "source").empty() ? std::string(client) : textOf(entry, "source");
      options.created_by = "user";
      const Row item = upsertItem(repo, textOf(type, "id"), name, options);
      // Only an explicit true counts as created; a row without the mark is counted as updated.
      // Each saved entry raises exactly one of the two counters, so together they equal the length
      // of `saved`.
      const bool fresh = memberOf(item, "new") == true;
      (fresh ? created : updated) += 1;
      saved.push_back({{"name", item["name"]}, {"new", fresh}, {"data", memberOf(item, "data")}});
    }
  });
  // `saved` and `problems` may overlap: an item that lost one bad value is in both, while one
  // without a name is only in `problems`. The last text reminds the caller that filling the
  // dictionary records nothing in the journal.
  return {{"saved", std::move(saved)},
          {"created", created},
          {"updated", updated},
          {"problems", std::move(problems)},
          {"journal", "в журнал ничего не записано — если пользователь это съел/принял, нужен отдельный record_events"}};
}

Json deleteItemOp(Repository& repo, const Json& params, std::string_view) {
  const std::string code = trim(apiText(params, "type").value_or(""));
  const Rows types = loadTypes(repo);
  const Row& type = typeNamed(types, code);
  const std::string name = trim(apiText(params, "name").value_or(""));
  auto item = findItem(repo, textOf(type, "id"), name);
  if (!item) throw ApiError(404, "«" + name + "» в справочнике нет");
  deleteItem(repo, textOf(*item, "id"));
  // The name comes from the row found before the deletion, so a caller that sent a synonym learns
  // which item was removed.
  return {{"deleted", (*item)["name"]}};
}

}  // namespace

// Entries are filled by position, so the empty braces for parameters and required names must stay
// where there are none. Order here does not matter, as kOrder sets it, but each name must stand
// there too. The parameter hints only describe: runApiOperation enforces just the required names,
// and it obeys `profile` even for an operation that does not list it.
std::vector<ApiOperation> programApiOperations() {
  const ApiParam profile{"profile", "программа дневника: id, начало id или имя (по умолчанию — открытая в окне)"};
  const ApiParam user_text{"user_text", "реплика пользователя, из которой взято изменение"};
  const ApiParam quote{"quote", "точная цитата из user_text, на которую опирается изменение"};
  return {
      {"profiles", "GET", "/profiles", false, "Программы дневника: id, имя, описание.", {}, {}, profiles},
      {"types", "GET", "/types", false, "Типы записей программы с полями: код, имя, вид, единица, справочник.",
       {profile}, {}, types},
      {"about_me", "GET", "/about_me", false, "Запись «обо мне»: что пользователь рассказал о себе.", {}, {},
       aboutMe},
      {"update_about_me", "POST", "/about_me", true,
       "Дополнить «обо мне» по словам пользователя (как инструмент чата update_about_me).",
       {user_text, quote, {"add_place", "место (текст или JSON-объект)"}, {"add_instrument", "прибор (текст или JSON-объект)"}},
       {"user_text", "quote"}, updateAboutMeOp},
      {"capabilities", "GET", "/capabilities", false, "Что умеет приложение, через которое идёт запрос.", {}, {},
       capabilities},
      {"items", "GET", "/items", false, "Справочник программы: продукты, лекарства и прочее с данными на основу.",
       {profile, {"type", "код типа — только его справочник"}}, {}, itemsOp},
      {"save_items", "POST", "/items", true,
       "Добавить или обновить позиции справочника (до 500 за раз); в журнал ничего не пишет.",
       {profile, {"type", "код типа со справочником"}, {"items", "массив {name, aliases, data, basis_amount, basis_unit, "
                                                                  "portion_name, portion_amount, portion_unit, source}"}},
       {"type", "items"}, saveItemsOp},
      {"delete_item", "DELETE", "/items", true, "Убрать позицию справочника по имени или синониму.",
       {profile, {"type", "код типа"}, {"name", "имя или синоним"}}, {"type", "name"}, deleteItemOp},
      {"components", "GET", "/components", false, "Установленные и доступные компоненты.", {}, {},
       apiNotYet("components")},
      {"list_items", "GET", "/items/search", false, "Поиск по справочнику типа (как инструмент list_items).",
       {profile, {"type", "код типа"}, {"query", "что искать"}}, {"type"}, listItemsOp},
      {"quick_buttons", "GET", "/quick", false, "Кнопки быстрых записей.", {}, {}, quickButtons},
      {"quick_button", "POST", "/quick", true, "Добавить, поправить или убрать кнопку быстрой записи по словам пользователя.",
       {{"action", "add | update | delete"}, {"label", "подпись кнопки"}, {"events", "что записывает кнопка"}, user_text, quote},
       {"action", "label", "user_text", "quote"}, quickButtonOp},
      {"propose_type_change", "POST", "/types/change", true,
       "Предложить изменение типа; применит пользователь в Профиль → Типы.",
       {profile, {"type", "код типа"}, {"action", "что изменить"}, {"reason", "зачем"}}, {"type", "action", "reason"},
       proposeTypeChangeOp},
      {"type_proposals", "GET", "/types/proposals", false, "Предложения изменений типов.",
       {profile, {"status", "pending (по умолчанию), accepted, rejected"}}, {}, typeProposals},
      {"propose_type", "POST", "/types/propose", true, "Предложить новый тип записей; включит его пользователь.",
       {profile, {"code", "код латиницей"}, {"name", "название"}, {"has_items", "со справочником"}, {"fields", "поля"}},
       {"code", "name", "fields"}, proposeTypeOp},
      {"measures", "GET", "/measures", false, "Меры пользователя: ложка, кружка и их вес или объём.", {}, {},
       measures},
      {"save_measure", "POST", "/measures", true, "Запомнить меру.",
       {{"name", "мера"}, {"amount", "число"}, {"unit", "единица"}, {"verified", "проверено взвешиванием"}, {"note", "заметка"}},
       {"name", "amount", "unit"}, saveMeasureOp},
  };
}

}  // namespace velun
