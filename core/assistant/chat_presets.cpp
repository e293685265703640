/*
 * Supplies the chat's input hints and slash commands, kept per repository as one stored prompt
 * over built-in variants. Reading picks the variant from the profile's template or record types,
 * stores it if nothing is stored yet, and refreshes a copy that the program itself wrote, so a
 * read can write. An edit from the form is cleaned and checked row by row, checked again as a
 * whole object, and stored with the author "user". That author is what makes later reads leave the
 * edit alone.
 */
#include "core/assistant/chat_presets.hpp"

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/journal/types.hpp"
#include "core/storage/profiles.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

constexpr std::string_view kCode = "chat:ui";
// Serves as a prefix: chatPresets refreshes a stored preset only if its reason starts with this
// text. Rewording it would cut off copies stored under the old wording from further updates.
constexpr std::string_view kPresetReason = "заготовка чата";

// The key order set here reaches the stored text, which chatPresets compares as a whole string, so
// reordering the keys makes program-written copies count as outdated.
OrderedJson command(const char* name, const char* desc, const char* kind, const char* text) {
  OrderedJson entry;
  entry["name"] = name;
  entry["desc"] = desc;
  entry["kind"] = kind;
  entry["text"] = text;
  return entry;
}

OrderedJson preset(const char* placeholder, const char* hint, OrderedJson commands) {
  OrderedJson entry;
  entry["placeholder"] = placeholder;
  entry["hint"] = hint;
  entry["commands"] = std::move(commands);
  return entry;
}

OrderedJson foodCommand() { return command("еда", "Что съел — вставить заготовку", "insert", "Съел "); }

// Letters (Latin or Cyrillic), digits, "_" and "-": a command is typed as "/name" in the chat.
bool commandName(const Json& name) {
  if (!name.is_string() || name.get<std::string>().empty()) return false;
  // Checked by code point, because a Cyrillic letter takes two bytes in UTF-8. The range 0x400 to
  // 0x45F also takes in Ё (0x401) and ё (0x451), which lie outside the run from А to я.
  for (char32_t cp : toCodePoints(name.get<std::string>())) {
    const bool ok = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') || cp == '_' ||
                    cp == '-' || (cp >= 0x400 && cp <= 0x45F);
    if (!ok) return false;
  }
  return true;
}

// The two-space indent is part of the text that chatPresets compares with the stored body; another
// indent would make unchanged presets look different.
std::string pretty(const OrderedJson& object) { return object.dump(2); }

// What is wrong with one command. The stored-object check and the editor word it differently: the first
// for whoever writes the JSON, the second for the person looking at the form's rows.
struct CommandFaults {
  // True marks a fault, so a default-made value means a sound command.
  bool name = false;
  bool kind = false;
  bool text = false;
};

// Accepts any JSON value: value() throws on a non-object, so such an element gets a null name and
// is reported as a fault. The name is passed on as raw JSON so that one that is not a string fails
// too.
CommandFaults commandFaults(const Json& command) {
  const std::string kind = textOf(command, "kind");
  return {.name = !commandName(command.is_object() ? command.value("name", Json()) : Json()),
          .kind = kind != "insert" && kind != "send",
          .text = trim(textOf(command, "text")).empty()};
}

// "/день " typed into the name field is the command "день".
std::string formCommandName(const Json& row) {
  // Trimmed again after the slash, so "/ день" also gives "день". Only one slash is removed:
  // "//день" keeps the second and is then refused by commandName.
  std::string name = trim(textOf(row, "name"));
  if (name.starts_with('/')) name = trim(std::string_view(name).substr(1));
  return name;
}

// `place` is the row's number counted from 1. A bad name gives one of two messages, depending on
// whether it is empty, so one row yields at most three problems.
std::vector<std::string> formRowProblems(size_t place, const Json& command) {
  const CommandFaults faults = commandFaults(command);
  const std::string row = "Команда " + std::to_string(place) + ": ";
  const std::string name = textOf(command, "name");
  std::vector<std::string> problems;
  if (faults.name && name.empty()) problems.push_back(row + "нет имени — впиши одно слово, его набирают после «/»");
  if (faults.name && !name.empty()) {
    problems.push_back(row + "имя «" + name + "» — одно слово из букв, цифр, «_» или «-»");
  }
  if (faults.kind) problems.push_back(row + "вид — «вставить» или «отправить»");
  if (faults.text) problems.push_back(row + "нет текста — что вставить в поле или отправить ИИ");
  return problems;
}

}  // namespace

// The presets are built on the first call and live until the program ends, so the returned
// reference stays valid. An unknown code gets the general preset. A changed wording here reaches
// program-written stored copies at the next chatPresets call.
const OrderedJson& builtinChatPreset(std::string_view code) {
  static const OrderedJson diabetes = preset(
      "Сахар, еда, таблетки, самочувствие…",
      "Пиши как есть: «проснулся, 5,3», «съел бутерброд», «выкурил 2, живот побаливает». Я разложу по журналу.",
      OrderedJson::array(
          {command("замер", "Сахар — вставить заготовку", "insert", "Сахар "), foodCommand(),
           command("день", "Сводка дня: сахар, еда, прогнозы, что проверить", "send",
                   "Сводка за сегодня: что записано, что видно по сахару и прогнозам, что стоит проверить дальше.")}));
  // "Вес  кг": the chat puts the cursor between the two spaces.
  static const OrderedJson weight = preset(
      "Вес, еда, нагрузка, голод…",
      "Пиши как есть: «вес 84,2», «съел гречку с курицей», «полчаса ходьбы», «голод сильный». Я разложу по журналу.",
      OrderedJson::array(
          {command("вес", "Вес — вставить заготовку", "insert", "Вес  кг"), foodCommand(),
           command("день", "Сводка дня: калории, вес, нагрузка", "send",
                   "Сводка за сегодня: сколько калорий, как вес, какая нагрузка, что получилось и что проверить "
                   "дальше.")}));
  static const OrderedJson empty = preset(
      "Что было?", "Пиши как есть — я разложу по журналу. Если записать нечем, предложу новый тип.",
      OrderedJson::array({command("день", "Сводка дня", "send",
                                  "Сводка за сегодня: что записано и что стоит проверить дальше.")}));
  if (code == "diabetes") return diabetes;
  if (code == "weight") return weight;
  return empty;
}

std::string chatPresetCode(const Repository& repo) {
  const auto profile = currentProfile(repo);
  const std::string template_code = profile ? textOf(*profile, "template") : "";
  // A known template decides at once; the record types are loaded only when the profile has none
  // of these three.
  if (template_code == "diabetes" || template_code == "weight" || template_code == "empty") return template_code;
  const Rows types = loadTypes(repo);
  auto has = [&](std::string_view code) {
    for (const Row& type : types) {
      if (textOf(type, "code") == code) return true;
    }
    return false;
  };
  // The order matters: a profile with both glucose and weight types gets the diabetes preset.
  if (has("glucose")) return "diabetes";
  if (has("weight")) return "weight";
  return "empty";
}

Json chatPresets(Repository& repo) {
  const OrderedJson& builtin = builtinChatPreset(chatPresetCode(repo));
  const std::string builtin_text = pretty(builtin);
  // Goes through text to turn the ordered JSON into the plain Json type that callers receive.
  const Json builtin_object = Json::parse(builtin_text);
  std::optional<Row> stored;
  // The listing tells who wrote the stored preset and why; the body is read separately by
  // getPrompt below.
  for (Row& prompt : listPrompts(repo)) {
    if (textOf(prompt, "code") == kCode) stored = std::move(prompt);
  }
  if (!stored) {
    setPrompt(repo, kCode, builtin_text, "ai", kPresetReason);
    return builtin_object;
  }
  const std::string body = getPrompt(repo, kCode);
  // Presets the assistant wrote follow the built-in ones; the person's own edit stops that.
  if (textOf(*stored, "author") == "ai" && textOf(*stored, "reason").starts_with(kPresetReason) && body != builtin_text) {
    // This reason keeps the kPresetReason prefix, so the next change is followed as well. The
    // texts also differ when the profile's code changes, for example when a glucose type is added
    // to a profile that had the general preset; the stored copy then switches variant.
    setPrompt(repo, kCode, builtin_text, "ai", "заготовка чата обновлена");
    return builtin_object;
  }
  Json object = parseJson(body);
  // A stored text that does not parse or breaks the rules is passed over in favour of the built-in
  // preset, but stays stored as it is. The discarded check comes first because validation expects
  // a parsed value.
  if (object.is_discarded() || !validateChatPresets(object).empty()) return builtin_object;
  return object;
}

void saveChatPresets(Repository& repo, const Json& presets) {
  // All problems are thrown together before anything is written, so a refused object leaves the
  // stored presets as they were.
  const std::vector<std::string> problems = validateChatPresets(presets);
  if (!problems.empty()) throw UserError(joinText(problems, "; "));
  setPrompt(repo, kCode, presets.dump(2), "user", "правка в профиле");
}

std::vector<std::string> validateChatPresets(const Json& presets) {
  if (!presets.is_object()) return {"chat:ui — JSON-объект {placeholder, hint, commands}"};
  // An object without commands is valid, and so is an empty array; only the commands are checked
  // further.
  if (!presets.contains("commands")) return {};
  const Json& commands = presets["commands"];
  if (!commands.is_array()) return {"commands — массив"};
  std::vector<std::string> problems;
  for (size_t idx = 0; idx < commands.size(); ++idx) {
    const CommandFaults faults = commandFaults(commands[idx]);
    // Counts from 0, as in the JSON itself, while the form's messages count rows from 1.
    const std::string where = "commands[" + std::to_string(idx) + "]: ";
    if (faults.name) problems.push_back(where + "name — одно слово без «/»");
    if (faults.kind) problems.push_back(where + "kind — insert (вставить в поле) | send (отправить сразу)");
    if (faults.text) problems.push_back(where + "нет text");
  }
  return problems;
}

Json chatPresetsForm(Repository& repo) {
  const Json presets = chatPresets(repo);
  Json commands = Json::array();
  // Presets without commands give the form an empty list rather than a missing field.
  for (const Json& command : presets.value("commands", Json::array())) {
    commands.push_back({{"name", textOf(command, "name")},
                        {"kind", textOf(command, "kind")},
                        {"desc", textOf(command, "desc")},
                        {"text", textOf(command, "text")}});
  }
  return {{"placeholder", textOf(presets, "placeholder")},
          {"hint", textOf(presets, "hint")},
          {"commands", std::move(commands)}};
}

Json saveChatPresetsForm(Repository& repo, const Json& form) {
  Json commands = Json::array();
  std::vector<std::string> problems;
  const Json rows = form.is_object() ? form.value("commands", Json::array()) : Json::array();
  if (!rows.is_array()) throw UserError("команды пришли не списком");
  for (size_t idx = 0; idx < rows.size(); ++idx) {
    const Json& row = rows[idx];
    const std::string name = formCommandName(row);
    // The text is kept as typed: a trailing space or two in a row is where the cursor lands.
    const std::string text = textOf(row, "text");
    // A row with neither name nor text is an unused line of the form and is dropped, even if it
    // has a description. A lone "/" counts as no name. With just one of the two filled in, the row
    // is kept and reported.
    if (name.empty() && trim(text).empty()) continue;
    const Json command = {
        {"name", name}, {"kind", textOf(row, "kind")}, {"desc", trim(textOf(row, "desc"))}, {"text", text}};
    // Numbered as the editor shows the rows, dropped ones included.
    for (std::string& problem : formRowProblems(idx + 1, command)) problems.push_back(std::move(problem));
    commands.push_back(command);
  }
  // One bad row refuses the whole form, after every row has been checked, so the person sees all
  // the problems at once.
  if (!problems.empty()) throw UserError(joinText(problems, "; "));
  // A blank hint or placeholder lets the chat show its own.
  saveChatPresets(repo, {{"placeholder", trim(textOf(form, "placeholder"))},
                         {"hint", trim(textOf(form, "hint"))},
                         {"commands", std::move(commands)}});
  // Read back from storage, so the editor shows the cleaned rows: slashes gone from names, blank
  // rows removed.
  return chatPresetsForm(repo);
}

}  // namespace velun
