/*
 * Builds the list of tools offered to the model, each as a JSON function definition with a name, a
 * description and a parameter schema. Small helpers make one Arg each, withProperties folds a list
 * of them into an object schema, and tool() wraps the result. One builder function per tool states
 * its arguments, buildCatalogue gathers them, and the three public functions hand out the
 * catalogue as JSON, as names and as text. The JSON is built on first use and then shared. The
 * schemas only describe what the model should send, so handlers such as recordOne and remindTool
 * still check what arrives.
 */
#include "core/assistant/tools/tool_catalogue.hpp"

#include <string_view>
#include <utility>

namespace velun {
namespace {

// The descriptions below are what the model reads about each tool: they steer its behaviour,
// so they change only together with the tools' handling of the arguments.

enum class Need { Optional, Required };
// Short names for the builders below, where nearly each argument states its need.
constexpr Need Optional = Need::Optional;
constexpr Need Required = Need::Required;

// One argument of a tool, or one property of an object inside an argument.
struct Arg {
  std::string name;
  OrderedJson schema;
  // Kept beside the schema because JSON Schema lists required names on the enclosing object, not
  // on the property itself; withProperties moves it there.
  Need need;
};
using Args = std::vector<Arg>;

// Base of the other argument helpers, which add their own keys to the schema it returns. The name
// is copied into the Arg, so the caller's view need not outlive the call.
Arg typed(std::string_view name, Need need, const char* type, std::string_view description) {
  OrderedJson schema = {{"type", type}};
  // Without a description the key is left out, so the model is not sent an empty one.
  if (!description.empty()) schema["description"] = description;
  return Arg{std::string(name), std::move(schema), need};
}

// Adds "properties" and, when any is required, "required" to an object schema.
OrderedJson withProperties(OrderedJson schema, const Args& properties) {
  OrderedJson described = OrderedJson::object();
  OrderedJson required = OrderedJson::array();
  // Each property goes into "properties", and the required ones are also listed by name. A
  // repeated name would overwrite the earlier schema, so names must differ within one object.
  for (const Arg& property : properties) {
    described[property.name] = property.schema;
    if (property.need == Required) required.push_back(property.name);
  }
  schema["properties"] = std::move(described);
  // An object with nothing but optional properties, such as item_new in record_events, gets no
  // "required" key at all.
  if (!required.empty()) schema["required"] = std::move(required);
  return schema;
}

Arg str(std::string_view name, Need need, std::string_view description = {}) {
  return typed(name, need, "string", description);
}

Arg num(std::string_view name, Need need, std::string_view description = {}) {
  return typed(name, need, "number", description);
}

Arg flag(std::string_view name, Need need, std::string_view description = {}) {
  return typed(name, need, "boolean", description);
}

// A text limited to fixed values: op in the goal tool becomes type "string" with enum ["<=",
// ">="]. The options are what the model sends back, so they are data that handlers compare and not
// labels that can be reworded freely.
Arg choice(std::string_view name, Need need, const std::vector<std::string>& options,
           std::string_view description = {}) {
  Arg arg = typed(name, need, "string", description);
  arg.schema["enum"] = options;
  return arg;
}

// An object whose keys the model picks (field values by code and the like).
Arg object(std::string_view name, Need need, std::string_view description = {}) {
  // No "properties" are listed, so the expected keys can be told to the model only in the
  // description.
  return typed(name, need, "object", description);
}

// `need` says whether the object itself must be given. The needs inside `properties` apply once it
// is there, so an optional object can still have required parts.
Arg object(std::string_view name, Need need, std::string_view description, const Args& properties) {
  Arg arg = typed(name, need, "object", description);
  arg.schema = withProperties(std::move(arg.schema), properties);
  return arg;
}

// For objects whose name and properties say enough; the empty description leaves no key behind.
Arg object(std::string_view name, Need need, const Args& properties) { return object(name, need, {}, properties); }

Arg strings(std::string_view name, Need need, std::string_view description = {}) {
  Arg arg = typed(name, need, "array", description);
  // A list of plain texts, used for ids, names and codes.
  arg.schema["items"] = {{"type", "string"}};
  return arg;
}

// A list whose entries share one object schema. Here too there are two levels: links in
// link_evidence is required as a list, and each of its entries must have its own event_id, role
// and note.
Arg objects(std::string_view name, Need need, std::string_view description, const Args& properties) {
  Arg arg = typed(name, need, "array", description);
  // The entry schema starts from a bare object type, since the description belongs to the list and
  // not to a single entry.
  arg.schema["items"] = withProperties({{"type", "object"}}, properties);
  return arg;
}

Arg objects(std::string_view name, Need need, const Args& properties) { return objects(name, need, {}, properties); }

// Wraps the parts into the nested shape in which a function is declared to the model. toolNames
// reads the name back from "function" and "name", so those two keys must stay where they are.
// Arguments are named properties of one object, which is why the handlers look values up by name.
OrderedJson tool(std::string_view name, std::string_view description, const Args& arguments) {
  return {{"type", "function"},
          {"function",
           {{"name", name},
            {"description", description},
            {"parameters", withProperties({{"type", "object"}}, arguments)}}}};
}

// Describes the arguments that recordOne reads in record_events.cpp; the names must match on both
// sides. This builder shares its name with the handler there, but it takes no arguments and lives
// in the unnamed namespace, so the two do not clash.
OrderedJson recordEvents() {
  // Only type and quote are required, because the rest depends on the event. The handler adds
  // conditions the schema cannot show: an import also needs `at`, and an unknown item needs
  // item_new. `at` is the end of a span since `from` is resolved against it: for "не спал с 23 до
  // 6" `at` is 06:00 and `from` is 23:00. Several events fit in one call, and each carries its own
  // quote because each is accepted or refused alone.
  return tool("record_events",
              "Записать события дневника, которые пользователь назвал в реплике. Только то, что сказано.",
              {
                  objects("events", Required, {
                      str("type", Required, "код типа из списка типов"),
                      str("item", Optional,
                          "имя из справочника (для типов со справочником): «бутерброд покупной», "
                          "«метформин 1000»"),
                      object("item_new", Optional,
                          "если имени нет в справочнике: оценка состава на basis_amount basis_unit", {
                          num("basis_amount", Optional),
                          str("basis_unit", Optional),
                          object("data", Optional,
                              "поля типа с флагом «из справочника», например {\"carbs\":34,\"kcal\":290}"),
                          str("portion_name", Optional, "типичная упаковка/порция: «бутерброд», «банка»"),
                          num("portion_amount", Optional, "её вес/объём в basis_unit"),
                      }),
                      str("at", Optional,
                          "время события: «HH:MM» сегодня или ISO; не указано — сейчас. "
                          "Для итога за отрезок — КОНЕЦ отрезка"),
                      str("from", Optional,
                          "начало отрезка, если это итог за период, а не момент: "
                          "«6 штук за 5,7 ч», «не спал с 23 до 6». «HH:MM» или ISO"),
                      strings("assumed", Optional,
                          "что НЕ сказано и НЕ измерено, а взято типичным или выведено: "
                          "\"amount\" (количество), \"at\" (время / конец отрезка), \"from\" (начало отрезка), "
                          "или коды полей. Пусто — всё названо"),
                      num("amount", Optional, "количество: граммы, штуки, кружки"),
                      str("amount_unit", Optional),
                      object("fields", Optional, "значения полей типа по их кодам"),
                      str("quote", Required,
                          "ДОСЛОВНЫЙ кусок реплики пользователя, из которого это событие; "
                          "для данных с фото — дословная строка из документа"),
                      flag("from_attachment", Optional,
                          "true, если значение прочитано с приложенного фото/PDF, а не из слов пользователя"),
                      str("note", Optional, "короткое пояснение, только из слов пользователя"),
                  }),
              });
}

// Uses the argument names of record_events but finds the record by id, so there is no `type`: a
// fix offers no way to move a record to another type. With only id and quote required, a fix names
// just what changes.
OrderedJson fixEvents() {
  // An omitted `assumed` and an empty list differ: [] states that everything was measured or said.
  // item_new is a free object here, with its keys given in words, unlike the fully described one
  // in record_events.
  return tool("fix_events",
              "Исправить уже записанное: поле, время, пояснение. id — из квадратных скобок в журнале. "
              "Только по словам пользователя.",
              {
                  objects("fixes", Required, {
                      str("id", Required, "id записи из журнала, например a1b2c3d4"),
                      object("fields", Optional, "новые значения полей по кодам"),
                      str("at", Optional, "новое время «HH:MM» или ISO"),
                      str("from", Optional, "начало отрезка (итог за период)"),
                      strings("assumed", Optional, "новый список допущенного; [] — всё измерено/сказано"),
                      str("item", Optional,
                          "другой товар из справочника (поля «из справочника» пересчитаются)"),
                      object("item_new", Optional, "если такого товара нет: basis_amount, basis_unit, data"),
                      num("amount", Optional, "новое количество"),
                      str("amount_unit", Optional),
                      str("note", Optional),
                      str("quote", Required,
                          "ДОСЛОВНЫЙ кусок реплики пользователя, на котором основана правка"),
                  }),
              });
}

// A prediction is a corridor from low to high, with center for a point other than the middle: for
// 6 to 8 the middle is 7. The criteria are required because closedPredictionLine repeats them next
// to the result once a record closes the prediction, so they have to be settled beforehand.
OrderedJson predict() {
  // `target` is a time given as text here, while in the goal tool the same name is a number.
  // `about` ties the prediction to particular records; without it only time connects them.
  return tool("predict",
              "Прогноз ДО замера. Записывай, когда проверяется версия или пользователь ждёт замер. "
              "Прогноз закроется сам, когда придёт замер.",
              {
                  str("type", Required, "код типа, который предсказываешь (glucose, weight…)"),
                  str("target", Optional,
                      "к какому времени: «HH:MM» сегодня или ISO; пусто — на следующий замер"),
                  num("low", Required),
                  num("high", Required),
                  num("center", Optional, "точка внутри коридора, на которую ставишь (если не середина)"),
                  str("criteria", Required,
                      "критерии ветвления ДО цифры: «выше 10,5 — одно, ниже 8 — другое, между — держится»"),
                  str("assumptions", Optional, "на чём держится цифра: допущения, на какие данные опирается"),
                  str("hypothesis_id", Optional, "id версии из списка [xxxxxxxx], которую проверяет прогноз"),
                  strings("about", Optional,
                      "id записей [xxxxxxxx], о которых прогноз (еда, лекарство) — "
                      "иначе он привязан только по времени"),
                  str("model", Optional, "чья модель, если их несколько: «механизм», «аналог», «пациент»"),
              });
}

// Serves both for a new version and for a change of status, told apart by id. Title and status are
// required in both cases, so a status change repeats the title. Conditions such as a reason for
// "rejected" stand in the description, because the helpers know only required or optional.
OrderedJson setHypothesis() {
  // An empty `details` means the text is kept, so the model need not send a long explanation again
  // just to change the status.
  return tool("set_hypothesis",
              "Завести версию (догадку, которую проверяем) или сменить её статус. "
              "Снятые не удаляются — пишется почему.",
              {
                  str("id", Optional, "id существующей версии [xxxxxxxx]; пусто — новая"),
                  str("title", Required, "одной фразой: «утром сахар растёт и без еды»"),
                  choice("status", Required, {"testing", "probable", "established", "rejected"}),
                  str("basis", Optional, "на чём держится: «3 повтора, все выше порога»"),
                  str("closed_reason", Optional, "для rejected — почему снята"),
                  str("details", Optional,
                      "подробно, markdown: механизм (почему так может быть), при каких условиях проверяется, "
                      "что её опровергнет. Пусто — не менять"),
                  choice("author", Optional, {"user", "ai"},
                      "чья версия: user — если её высказал пользователь"),
                  flag("pinned", Optional,
                      "закрепить наверху панели версий (false — открепить). "
                      "Только если пользователь попросил или согласился; сам — предложи словами"),
              });
}

// The unit's options are the Cyrillic texts themselves, and they come back exactly as written
// here. `verified` is optional, and its description ties true to the user's own statement, so a
// guessed volume is not presented as a measured one.
OrderedJson saveMeasure() {
  return tool("save_measure",
              "Бытовая мера пользователя (кружка, стакан, ложка): её объём/вес. "
              "Мера — свойство посуды, не продукта. "
              "Не выверена мерной посудой — verified=false, всё посчитанное через неё помечается допущением.",
              {
                  str("name", Required, "«кружка», «стакан», «столовая ложка»"),
                  num("amount", Required, "сколько в ней"),
                  choice("unit", Required, {"мл", "г"}),
                  flag("verified", Optional, "true — только если пользователь сказал, что измерил"),
                  str("note", Optional, "откуда цифра: «налил мерным стаканом», «по памяти»"),
              });
}

// One version takes several records in one call, each with its own role and its own reason. An
// event_id may also come from the "Записано" line that recordEvents returns with id tags, so a
// record can be linked right after it was written. The role has no value for undoing a link; the
// description offers only a change of role.
OrderedJson linkEvidence() {
  return tool("link_evidence",
              "Привязать к версии записи журнала, которые её подтверждают (for) или опровергают (against). "
              "Только записи, прямо относящиеся к условию версии; опровержения не прятать. "
              "Повторная привязка той же записи меняет роль.",
              {
                  str("hypothesis_id", Required, "id версии [xxxxxxxx]"),
                  objects("links", Required, {
                      str("event_id", Required, "id записи [xxxxxxxx] из журнала или из «Записано»"),
                      choice("role", Required, {"for", "against"}),
                      str("note", Required, "почему: «натощак 7,9 после ночи без еды — рост без еды»"),
                  }),
              });
}

// For a prediction whose conditions no longer hold, as opposed to one closed by a measurement
// through resolvePredictions. The reason is required since a voided prediction stays out of the
// count, and the record should show why.
OrderedJson voidPrediction() {
  return tool("void_prediction",
              "Снять открытый прогноз, если после постановки изменилось условие, "
              "на котором он считался (приняты таблетки, съедено не то). "
              "Это не промах: в счёт попаданий не идёт.",
              {
                  str("id", Required, "id прогноза [xxxxxxxx] из «Открытые прогнозы»"),
                  str("reason", Required, "что изменилось"),
              });
}

// One quote covers the whole list of ids, unlike fix_events, where each fix brings its own. The
// quote has no description of its own because the tool's text already explains it.
OrderedJson deleteEvents() {
  return tool("delete_events",
              "Удалить записи журнала — только если пользователь прямо попросил "
              "(«удали», «это ошибка, не было»). quote — дословный кусок его реплики.",
              {
                  strings("ids", Required, "id записей [xxxxxxxx]"),
                  str("quote", Required),
              });
}

// The place to edit is found by its text and not by a position, so `old` must occur exactly once:
// if "10 мг" stands in two lines, the fragment has to include some of the words around it. Either
// role or id names the document, so neither can be marked required alone.
OrderedJson editDocument() {
  return tool("edit_document",
              "Поправить кусок документа (анамнез, заметку): "
              "old — точный фрагмент текущего текста (ровно одно вхождение), new — замена. "
              "Остальное не трогается, правка — новой ревизией. Для главного документа — role: main. "
              "Меняй только то, что следует из слов пользователя или данных.",
              {
                  str("role", Optional, "main — главный документ"),
                  str("id", Optional, "id другого документа"),
                  str("old", Required),
                  str("new", Required),
                  str("reason", Required, "зачем правка"),
              });
}

// One tool with four actions that need different arguments: add_field takes `field`, add_option
// takes field_code and option, hide_field and show_field take field_code. For that reason only
// type, action and reason are required.
OrderedJson proposeTypeChange() {
  // The kinds listed in the text for `field` are the same six as the enum in propose_type. A new
  // kind has to be added in both places, as nothing in the code ties them together.
  return tool("propose_type_change",
              "Предложить изменение существующего типа, если записать сказанное нечем: добавить поле, "
              "добавить вариант в список (enum), скрыть или показать поле. "
              "Удалять поля и менять вид нельзя. "
              "Применится только после согласия пользователя; пока — пиши без него, в note.",
              {
                  str("type", Required, "код типа: smoke, sleep, stool…"),
                  choice("action", Required, {"add_field", "add_option", "hide_field", "show_field"}),
                  object("field", Optional,
                      "для add_field: {code, name, kind: number|int|bool|scale|enum|text, unit?, options?}"),
                  str("field_code", Optional, "для add_option / hide_field / show_field — код поля"),
                  str("option", Optional, "для add_option — новый вариант"),
                  str("reason", Required, "что не удалось записать без этого"),
              });
}

// Read by remindTool. Either in_minutes or `at` is enough, so neither is required, but the handler
// refuses a call that has neither. When both are given, a positive in_minutes wins. The promise
// that a passed "HH:MM" means tomorrow is kept by reminderTime.
OrderedJson remind() {
  // `expects` is one comma-separated text: "glucose, med:Метформин" gives two entries, whose codes
  // "glucose" and "med" must exist as types, or the reminder is refused. An omitted repeat means
  // "none".
  return tool("remind",
              "Поставить напоминание. "
              "Только если пользователь попросил или вы договорились о схеме "
              "(например, замеры +30 и +60 минут после пробуждения). "
              "Правила и запреты пользователя важнее.",
              {
                  num("in_minutes", Optional, "через сколько минут от сейчас"),
                  str("at", Optional, "или время: «HH:MM» (сегодня; если прошло — завтра) или ISO"),
                  str("text", Required, "коротко, что сделать: «померить сахар (+60 мин от пробуждения)»"),
                  choice("repeat", Optional, {"none", "daily"}),
                  str("expects", Optional,
                      "каких записей ждёт — коды типов через запятую, можно тип:предмет: "
                      "«glucose», «glucose, med:Метформин, med:Галвус». "
                      "Когда они появятся (от 20 мин до звонка до 2 ч после), напоминание закроется само. "
                      "Для замеров, таблеток, еды — ставь всегда"),
              });
}

// Read by deleteRuleTool, which takes the id as a prefix of at least four characters that must fit
// exactly one stored rule. The quote is looked for in the user's words, so the model cannot drop a
// rule on its own initiative.
OrderedJson deleteRule() {
  return tool("delete_rule",
              "Убрать правило или запрет из «Правил и запретов» профиля — "
              "только если пользователь сам сказал его убрать или заменить. "
              "id — из списка правил [xxxxxxxx].",
              {
                  str("id", Required, "id правила [xxxxxxxx]"),
                  str("quote", Required, "дословный кусок его реплики, где он просит убрать"),
              });
}

// The label identifies the button: adding one with an existing label replaces it, and removing
// needs nothing but the label, which is why `events` is optional.
OrderedJson quickButton() {
  // The entries follow record_events with two differences. They have no `at` or quote, because a
  // tap writes at the current time and a single quote covers the request. Field values are called
  // `data` here and not `fields`.
  return tool("quick_button",
              "Быстрая кнопка над полем ввода чата — только по просьбе пользователя "
              "(«сделай кнопку кофе», «убери кнопку сигарета»). "
              "Касание кнопки записывает её записи сразу, на текущее время, без ИИ. "
              "Одна кнопка может писать несколько записей («утренняя доза» = все препараты дозы). "
              "Записи — как в record_events: вид, имя из справочника, количество, поля; "
              "дозы и состав — из правил и журнала, не придумывать.",
              {
                  choice("action", Required, {"add", "remove"},
                      "add — завести или заменить кнопку с этой подписью; remove — убрать"),
                  str("label", Required, "подпись: «Кофе с молоком», «Утренняя доза»"),
                  str("icon", Optional, "значок-эмодзи (по желанию): ☕ 🚬 💊"),
                  objects("events", Optional, "для add: что записывает кнопка", {
                      str("type", Required, "код вида записи"),
                      str("item", Optional, "имя из справочника (если у вида есть справочник)"),
                      num("amount", Optional),
                      str("amount_unit", Optional),
                      object("data", Optional, "поля вида: {\"dose\":\"1000 мг\",\"taken\":true}"),
                  }),
                  str("quote", Required, "дословный кусок его реплики с просьбой"),
              });
}

// Read by addRuleTool, which refuses an empty text or a quote that is not in the user's words. The
// scope may be left out, and the handler then confirms a personal rule, in line with the default
// named here.
OrderedJson addRule() {
  return tool("add_rule",
              "Запомнить правило или запрет пользователя навсегда "
              "(«не напоминай про таблетки», «низкоуглеводку не предлагать»). "
              "Попадёт в «Правила и запреты» профиля и в каждый запрос.",
              {
                  str("text", Required, "правило коротко, как сказал пользователь"),
                  str("quote", Required, "дословный кусок его реплики"),
                  choice("scope", Optional, {"personal", "program", "app"},
                      "personal (по умолчанию) — про него самого («доза — это…», «не напоминай про…»); "
                      "program — как вести эту программу дневника, годится и другим её пользователям; "
                      "app — как работать самому ИИ приложения для всех («перечитывай журнал перед выводом») — "
                      "только если автор приложения прямо говорит, что это правило приложения"),
              });
}

// Read by cancelReminderTool. `done` decides between two outcomes: true acknowledges the reminder,
// and a daily one goes on the next day; false or an omitted value cancels it. The text spells this
// out because leaving `done` off a completed daily reminder would end it altogether.
OrderedJson cancelReminder() {
  return tool("cancel_reminder",
              "Закрыть напоминание по id из списка [xxxxxxxx]. "
              "done=true — выполнено: пользователь сделал то, о чём оно (замер записан, таблетка выпита); "
              "у ежедневного отмечается только сегодняшний звонок. Без done — отменить: больше не нужно.",
              {
                  str("id", Required),
                  flag("done", Optional, "true — выполнено (событие есть в журнале)"),
              });
}

// The city is an argument only for a search elsewhere, since the description says the user's own
// city is filled in. The price is part of the text so that the model weighs it before calling.
OrderedJson webSearch() {
  return tool("web_search",
              "Поиск в интернете: клиники, врачи, цены на услуги, препарат в аптеках, адреса и часы работы. "
              "Запрос короткий и без личного — что ищем (город подставится сам из «Обо мне»). "
              "Вернёт выжимку со ссылками и ссылками маршрута. Платно (~2 ₽) — по делу, не для общих знаний.",
              {
                  str("query", Required, "«ФГДС под седацией цена», «Креон 25000 купить»"),
                  str("city", Optional, "другой город, если пользователь назвал"),
              });
}

// `must` and `exclude` are comma-separated texts and not lists. The values of `shop` and the
// bounds of `limit` are given in words only, while `sort` is a real enum, so the schema itself
// holds the model to nothing but the sort values.
OrderedJson shopSearch() {
  // Sorting by "unit" matters when packs differ in size: 50 strips for 1000 cost 20 each and 100
  // strips for 1500 cost 15 each, so the dearer pack is the better offer.
  return tool("shop_search",
              "Поиск товара прямо на маркетплейсе (Озон, WB) — страница площадки открывается в окне приложения, "
              "карточки читаются оттуда: цена сейчас, рейтинг, отзывы, доставка. Реклама и повторы убираются. "
              "Для товаров с маркетплейсов — вместо web_search. "
              "Бесплатно (без ИИ), ~5–10 с на площадку. На телефоне пока только ссылки на поиск.",
              {
                  str("query", Required, "как в строке поиска площадки: «весы напольные 180 кг»"),
                  str("shop", Optional, "ozon | wb | all (по умолчанию all)"),
                  str("must", Optional, "что обязано быть в названии, через запятую: «180 кг»"),
                  str("exclude", Optional, "что выкинуть, через запятую: «детские, механические»"),
                  num("max_price", Optional),
                  num("min_rating", Optional),
                  num("min_reviews", Optional),
                  choice("sort", Optional, {"relevance", "price", "unit", "rating", "reviews"},
                      "unit — по цене за штуку (упаковки разного размера: полоски, ланцеты)"),
                  num("limit", Optional, "сколько показать с площадки, до 15 (по умолчанию 8)"),
              });
}

// There is no id argument, so a call has no means of naming an existing document to replace. The
// body is asked to carry links and the search date, because a saved price says little without its
// source and day.
OrderedJson saveSearchResult() {
  return tool("save_search_result",
              "Сохранить найденное новым документом «Поиск: …» — сравнение цен, "
              "список клиник или аптек со ссылками, адресами и датой поиска. "
              "Всегда новый документ, ничего не перезаписывает.",
              {
                  str("title", Required),
                  str("body", Required, "markdown: таблица или список, у каждой цены — ссылка; дата поиска"),
              });
}

// Only the quote is required, so a call changes just the parts it names. Places and instruments
// are added as objects but removed by name, so the name is what the model must repeat exactly.
OrderedJson updateAboutMe() {
  // A place's kind and name are required only once add_place itself is given. The short travel
  // codes are explained in the description, since the model has to choose one from what the user
  // said.
  return tool("update_about_me",
              "Изменить личный профиль («Обо мне»; общий для всех программ): "
              "город, полис, как добирается, что важнее, свои места (моя аптека/клиника/врач), приборы (глюкометр, весы — модель, что меряет, точность). "
              "Только по словам пользователя — quote дословно из его реплики.",
              {
                  str("quote", Required, "дословно из реплики пользователя"),
                  str("city", Optional),
                  str("district", Optional),
                  choice("insurance", Optional, {"oms", "dms", "paid"}),
                  str("dms", Optional, "страховая ДМС"),
                  choice("travel", Optional, {"mt", "auto", "taxi", "pd", "bc"},
                      "mt — транспорт, auto — машина, taxi — такси, pd — пешком, bc — велосипед"),
                  choice("priority", Optional, {"cheaper", "closer", "faster"}),
                  object("add_place", Optional, {
                      choice("kind", Required, {"аптека", "клиника", "врач", "лаборатория", "другое"}),
                      str("name", Required),
                      str("address", Optional),
                      str("url", Optional),
                      str("note", Optional),
                  }),
                  str("remove_place", Optional, "имя своего места, которое убрать"),
                  object("add_instrument", Optional, "прибор: глюкометр, весы, тонометр", {
                      str("name", Required, "«глюкометр», «весы»"),
                      str("model", Optional, "«Сателлит Экспресс»"),
                      str("measures", Optional, "код типа записи: glucose, weight, pressure"),
                      str("precision", Optional, "точность словами: «±15% по ГОСТ», «±100 г»"),
                      str("note", Optional, "«полоски ПКГ-03, только эти»"),
                  }),
                  str("remove_instrument", Optional, "имя прибора, который убрать"),
              });
}

// `from` and `to` are whole days here, with `to` included, while in record_events `from` is the
// start of a span and takes a clock time. To read a single day, both get the same date.
OrderedJson readJournal() {
  // The mode exists for length: a month of single records may be long, while "daily" gives at most
  // one summary per day for each kind. `item` matches part of a name, so the model need not know
  // the full one.
  return tool("read_journal",
              "Прочитать журнал за любой период — в реплике есть только последние сутки. "
              "Нужно, когда пользователь спрашивает про прошлое "
              "(«какой был сахар в сентябре», «когда в последний раз болел бок», «сколько курил на прошлой неделе») "
              "или для вывода нужна история. "
              "mode=daily — сводка по дням (сколько записей, сумма или ср/мин/макс главного поля) — "
              "для длинных периодов. "
              "Записи старше суток только читаются: менять и удалять их нельзя.",
              {
                  str("from", Required, "начало, YYYY-MM-DD"),
                  str("to", Optional, "конец включительно, YYYY-MM-DD; пусто — по сейчас"),
                  str("type", Optional, "код вида (glucose, symptom, food…); пусто — все"),
                  str("item", Optional, "часть имени из справочника: «бок», «метформин»"),
                  choice("mode", Optional, {"list", "daily"}, "list — записи (по умолчанию), daily — по дням"),
              });
}

// Seven actions share this one tool, so `action` is the only required argument and the
// descriptions say which others belong to it. `quote` goes with "add", which starts the goal at
// once on the user's words, while "propose" waits for the user to accept.
OrderedJson goal() {
  // "target" is both a kind and the name of the number, and the two are independent. "Не больше
  // пачки в день" is kind "daily" with type "smoke", op "<=" and target 20; a weight to reach by a
  // date is kind "target" with `due`.
  return tool("goal",
              "Цели пользователя (блок [Цели]). "
              "add — ТОЛЬКО если пользователь сам попросил завести цель "
              "(«хочу похудеть на 8 кг за 3 месяца», «сигарет не больше пачки в день»): "
              "quote — его слова, цель сразу идёт. "
              "propose — твоя идея или заготовка из программы: ждёт «Принять» пользователя; "
              "предлагай, когда пользователь говорит о намерении без цифр, и не чаще раза на тему. "
              "update / accept / drop / achieved / delete — по id. "
              "kind: target — к сроку (due), daily — норма на день (op <= или >=, сумма поля за день). "
              "Прогресс считает приложение.",
              {
                  choice("action", Required, {"add", "propose", "update", "accept", "drop", "achieved", "delete"}),
                  str("id", Optional, "id цели из [Цели] (для update/accept/drop/achieved/delete)"),
                  str("title", Optional, "коротко: «−8 кг к январю», «не больше пачки в день»"),
                  choice("kind", Optional, {"target", "daily"}),
                  str("type", Optional, "код вида: weight, smoke, food, lab…"),
                  str("field", Optional, "поле вида, если не главное: kcal у еды"),
                  str("item", Optional, "имя справочника, если цель про одно имя: анализ «правая доля печени»"),
                  choice("op", Optional, {"<=", ">="}, "для daily"),
                  num("target", Optional, "число цели: 94 (кг), 20 (шт в день), 1800 (ккал в день)"),
                  str("due", Optional, "срок YYYY-MM-DD (для target)"),
                  num("start", Optional, "стартовое значение, если сказано; иначе — последнее записанное"),
                  str("parent", Optional,
                      "id родительской цели — для подцели («−2 кг за месяц» внутри «−8 за три»)"),
                  str("note", Optional),
                  str("quote", Optional, "для add: дословный кусок реплики пользователя"),
              });
}

// Meant to be asked before record_events creates a name. That handler adds a note about similar
// names only after a new item exists, whereas here the model can find the old name first and keep
// one symptom from being split over two.
OrderedJson listItems() {
  return tool("list_items",
              "Справочник вида: какие имена уже есть, сколько записей у каждого и когда последняя. "
              "Смотри, когда не уверен в имени — особенно для симптомов и всего, что пользователь называет "
              "по-разному («бок», «справа под рёбрами»): запиши под прежним именем, а не заводи новое. "
              "С query — только похожие.",
              {
                  str("type", Required, "код вида со справочником: symptom, food, med…"),
                  str("query", Optional, "что ищем: «боль справа», «кофе»; пусто — весь справочник"),
              });
}

// The values in `data` belong to basis_amount and not to the portion. With kcal 51.2 for 100 мл, a
// can of 250 мл stands for 51.2 × 2.5 = 128 kcal. `data` is required here, unlike in item_new of
// record_events, because the composition is the point of the call.
OrderedJson saveItem() {
  return tool("save_item",
              "Сохранить или уточнить имя в справочнике типа — например, состав продукта с этикетки. "
              "Это НЕ событие «съел»: событие записывай, только если пользователь сказал, что ел/пил.",
              {
                  str("type", Required, "код типа со справочником, например food"),
                  str("name", Required, "имя в справочнике: «Милкис (газ. напиток)»"),
                  strings("aliases", Optional, "как пользователь может это назвать: «милкис»"),
                  num("basis_amount", Optional, "на сколько указаны данные: 100"),
                  str("basis_unit", Optional, "мл | г | шт"),
                  object("data", Required,
                      "поля типа с флагом «из справочника»: "
                      "{\"kcal\":51.2,\"protein\":0.3,\"carbs\":12.5,\"fat\":0}"),
                  str("portion_name", Optional, "упаковка/порция, если видна: «банка», «пачка», «бутерброд»"),
                  num("portion_amount", Optional, "её вес/объём в единицах basis_unit: 250"),
                  str("portion_unit", Optional, "г | мл — те же, что basis_unit"),
                  str("source", Optional,
                      "«этикетка» — если прочитано с упаковки; «оценка ИИ» — если оценил сам"),
              });
}

// Read by the saveScan handler, which pairs calls with attachments by counting: the first call
// gets the first attachment, the second call the second. The model should therefore send one scan
// per attachment and keep their order. A blank text is refused, an empty title becomes "Документ",
// and a long one is cut by utf8Prefix with a limit of 200.
OrderedJson saveScan() {
  return tool("save_scan",
              "Сохранить приложенный документ (анализ, выписку, заключение) в «Документы»: "
              "дословная расшифровка в markdown. "
              "Вызывать один раз на каждое приложенное фото/PDF.",
              {
                  str("title", Required,
                      "короткое название: «Биохимия крови 02.07.2026», «Выписка из стационара 15.03.2026»"),
                  str("doc_date", Optional, "дата документа YYYY-MM-DD, если видна"),
                  str("text", Required,
                      "расшифровка ДОСЛОВНО, как в документе: заголовки, таблицы markdown, единицы, референсы. "
                      "Без пересказа и без своих выводов. Неразборчивое — [неразборчиво]. "
                      "ФИО и адреса не переписывай — [ФИО]."),
              });
}

// Takes just an id from the list of other documents. It has no `role` as edit_document has,
// because the main document is already in the model's context.
OrderedJson readDocument() {
  return tool("read_document",
              "Прочитать документ пользователя из списка «Другие документы» (заметка, статья). "
              "Главный документ уже есть в контексте.",
              {
                  str("id", Required, "id документа из списка"),
              });
}

// has_items decides whether records of the type refer to a catalogue: recordOne looks up an item
// only when that flag is set. Each field needs a code, a name and a kind, while the unit may be
// left out for kinds that have none.
OrderedJson proposeType() {
  return tool("propose_type",
              "Предложить новый тип записей, если пользователь регулярно называет то, чему типа нет. "
              "Тип появится только после согласия пользователя.",
              {
                  str("code", Required, "латиница, snake_case"),
                  str("name", Required),
                  flag("has_items", Optional),
                  objects("fields", Required, {
                      str("code", Required),
                      str("name", Required),
                      choice("kind", Required, {"number", "int", "bool", "scale", "enum", "text"}),
                      str("unit", Optional),
                  }),
                  str("reason", Required, "почему: сколько раз упоминалось"),
              });
}

// A builder takes effect only when it is called in this list; writing the function alone offers
// the model nothing. The order here is also the order of the names in toolNames and of the entries
// in the text.
OrderedJson buildCatalogue() {
  return OrderedJson::array({
      recordEvents(), fixEvents(), predict(), setHypothesis(), saveMeasure(), linkEvidence(),
      voidPrediction(), deleteEvents(), editDocument(), proposeTypeChange(), remind(), deleteRule(),
      quickButton(), addRule(), cancelReminder(), webSearch(), shopSearch(), saveSearchResult(),
      updateAboutMe(), readJournal(), goal(), listItems(), saveItem(), saveScan(), readDocument(),
      proposeType(),
  });
}

}  // namespace

const OrderedJson& toolCatalogue() {
  // Built on the first call; initialisation of a local static is thread-safe in C++. The reference
  // stays valid until the program ends, and being const it cannot be changed by callers.
  static const OrderedJson catalogue = buildCatalogue();
  return catalogue;
}

// Takes the names from the definitions themselves, so there is no second list to keep in step.
// Each call returns a new vector.
std::vector<std::string> toolNames() {
  std::vector<std::string> names;
  for (const OrderedJson& definition : toolCatalogue()) names.push_back(definition["function"]["name"]);
  return names;
}

const std::string& toolCatalogueJson() {
  // Serialised once, because the catalogue does not change while the program runs. dump() without
  // an indent gives compact text on one line.
  static const std::string text = toolCatalogue().dump();
  return text;
}

}  // namespace velun
