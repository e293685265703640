/*
 * Builds the built-in programs in memory, each with its types, chat prompt and main document, and
 * for weight also goal templates. Small helpers put the markdown together from string pieces, and
 * one function per program fills a ProgramTemplate. The list is built once, on the first call, and
 * lookups hand out pointers into it, so callers share the same read-only data.
 */
#include "core/journal/program_templates.hpp"

#include <algorithm>
#include <initializer_list>

#include "core/journal/template_types.hpp"

namespace velun {
namespace {

// Tracks the first part with a flag instead of testing the output for emptiness, so empty parts
// still count: "a", "" and "b" joined by line breaks keep a blank line between them. The prompts
// below rely on this for the gap after their first line.
std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator) {
  std::string out;
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += separator;
    out += part;
    first = false;
  }
  return out;
}

std::string lines(std::initializer_list<std::string_view> parts) { return joined(parts, "\n"); }

// Headings, paragraphs, lists and tables of a document body are separated by empty lines.
std::string blocks(std::initializer_list<std::string_view> parts) { return joined(parts, "\n\n"); }

std::string tableRow(std::initializer_list<std::string_view> cells) { return "| " + joined(cells, " | ") + " |"; }

// A markdown table: the header, its separator row, then the rows.
std::string table(std::initializer_list<std::string_view> header,
                  std::initializer_list<std::initializer_list<std::string_view>> rows) {
  // The separator row gets one " --- |" per header cell, so three columns give "| --- | --- | ---
  // |". Row lengths are not checked against the header, so each row must bring as many cells
  // itself.
  std::string out = tableRow(header) + "\n|";
  for (size_t column = 0; column < header.size(); ++column) out += " --- |";
  for (auto row : rows) out += "\n" + tableRow(row);
  return out;
}

// The definition function is passed in so that a program can take its definitions from its own
// source, as the weight program does; the order of the codes becomes the order of the types.
Json typesOf(std::initializer_list<std::string_view> codes, Json (*definition)(std::string_view)) {
  Json types = Json::array();
  for (std::string_view code : codes) types.push_back(definition(code));
  return types;
}

ProgramTemplate diabetesTemplate() {
  ProgramTemplate tpl;
  tpl.code = "diabetes";
  tpl.name = "Диабет 2 типа";
  tpl.description = "Сахар, еда с углеводами, лекарства, курево, самочувствие, нагрузка.";
  tpl.types = typesOf({"glucose", "food", "med", "smoke", "symptom", "strength", "cardio", "sleep", "stool", "lab",
                       "pressure", "weight"},
                      builtInType);
  // Each comma-separated literal becomes one line of the prompt; neighbouring literals without a
  // comma form one long line, so a lost comma merges two rules.
  tpl.chatPrompt = lines({
      "Профиль: самоконтроль при диабете 2 типа.",
      "",
      "- Голое число без единицы от 2 до 30 («6,7», «5,3») — сахар в ммоль/л. Не переспрашивай.",
      "- Сахар «сразу после пробуждения» или «натощак» — context=натощак, только если это сказано.",
      "- У еды главное — углеводы. Имени нет в справочнике — оценка состава, помеченная «оценка».",
      "- Пропуск лекарства — тоже запись: med с taken=false.",
      "- Порог значимости сахара — 20% от уровня: разница меньше — шум прибора, выводов нет.",
      "- Низкий сахар (ниже 4) и тремор, слабость — отметь в ответе одной строкой без паники; схему лечения не "
      "обсуждай.",
  });
  // The inner lists and tables are temporary strings seen here through views; they live until the
  // end of this statement, by which time blocks has copied them. List items are joined by single
  // line breaks so that they stay one list among blocks set apart by empty lines.
  const std::string body = blocks({
      "# Анамнез для врача",
      "*Подготовлено пациентом, чтобы не пересказывать на приёме.* Дата приёма: ____",
      "## Кратко о себе",
      "Возраст, рост, вес. Аллергии.",
      "## Что беспокоит сейчас",
      "- Жалоба — как ощущается, когда бывает, с чем связана (своими словами).",
      "## Сахарный диабет",
      lines({"- Когда выявлен:", "- HbA1c (дата — значение):",
             "- Типичные цифры по глюкометру: натощак ___, после еды ___"}),
      "## Терапия сейчас",
      table({"Препарат", "Доза", "Когда"}, {{"", "", ""}}),
      "Самостоятельные изменения терапии (что, когда, почему):",
      "## Хронические диагнозы и операции",
      "## Анализы",
      table({"Дата", "Анализ", "Значение"}, {{"", "", ""}}),
      "## Что выяснилось по дневнику",
      "Только то, что проверено замерами.",
      "## Вопросы к врачу",
      "1. ",
  });
  tpl.mainDocument = DocumentTemplate{"Анамнез для врача", body};
  return tpl;
}

ProgramTemplate weightTemplate() {
  ProgramTemplate tpl;
  tpl.code = "weight";
  tpl.name = "Программа похудеть";
  tpl.description = "Вес, калории, нагрузка, сон.";
  // Food, weight, sleep and the two exercise types share their codes with the diabetes program but
  // are defined through weightProgramType, so look at both functions when changing one of these
  // codes.
  tpl.types = typesOf({"weight", "food", "strength", "cardio", "sleep", "hunger"}, weightProgramType);
  tpl.chatPrompt = lines({
      "Профиль: программа снижения веса.",
      "",
      "- Голое число от 40 до 250 без единицы — вес в кг. Не переспрашивай.",
      "- У еды главное — калории, потом белок. Имени нет в справочнике — оценка, помеченная «оценка».",
      "- Вес за день колеблется на 1–2 кг из-за воды и соли: разница меньше 1 кг между двумя взвешиваниями — шум, "
      "выводов не делай. Сравнивай утренние взвешивания натощак между собой.",
      "- Тренд виден по неделе, а не по дню.",
      "- Диет не назначаешь, дефицит калорий не считаешь «правильным» — только считаешь и показываешь.",
      "- Заготовки целей (предлагай goal propose, если такой цели ещё нет и пользователь сам не назвал цифры): "
      "вес — темп 0,5–1 кг в неделю от текущего, срок — по его словам; калории за день — только норму, которую "
      "назовёт он сам или врач, свою не придумывай.",
  });
  const std::string body = blocks({
      "# Параметры тела и цель",
      "## Сейчас",
      table({"Параметр", "Значение", "Дата"},
            {{"Рост", "", ""}, {"Вес", "", ""}, {"Талия", "", ""}, {"Бёдра", "", ""}}),
      "## Чего хочется",
      "Цель своими словами: к какому весу или ощущению, к какому сроку, зачем.",
      "## Что сложно",
      lines({"- Когда срываюсь и почему:", "- Что не готов менять:"}),
      "## Что уже пробовал",
      "Что работало, что нет и почему бросил.",
      "## Ограничения по здоровью",
      "Болезни, лекарства, что нельзя по нагрузке.",
      "## Режим",
      "Сон, работа, когда удобно есть и двигаться.",
  });
  tpl.mainDocument = DocumentTemplate{"Параметры тела и цель", body};
  // Both goals keep the same pace: −4 kg in 56 days and −2 kg in 28 days are each 0.5 kg a week.
  // The parent of the smaller goal names the key of the larger one, so the two must be renamed
  // together. Malformed JSON here would throw on the first use of any template, since all are
  // built at once.
  tpl.goalTemplates = Json::parse(R"json([
    {"key": "w8", "title": "−4 кг за 8 недель (≈0,5 кг в неделю)", "kind": "target", "type": "weight",
     "delta": -4, "days": 56},
    {"key": "w4", "parent": "w8", "title": "−2 кг за первый месяц", "kind": "target", "type": "weight",
     "delta": -2, "days": 28}
  ])json");
  return tpl;
}

ProgramTemplate emptyTemplate() {
  ProgramTemplate tpl;
  tpl.code = "empty";
  tpl.name = "Свой профиль";
  tpl.description = "Без типов: заведёшь сам или ИИ предложит по ходу.";
  tpl.types = typesOf({"symptom"}, builtInType);
  tpl.chatPrompt = lines({
      "Профиль: свой. Типы записей пользователь заводит по ходу.",
      "",
      "- Если он регулярно называет то, для чего типа нет, — предложи тип через propose_type.",
  });
  const std::string body =
      blocks({"# Главный документ", "Что важно помнить про этот профиль: исходная ситуация, цель, ограничения."});
  tpl.mainDocument = DocumentTemplate{"Главный документ", body};
  return tpl;
}

}  // namespace

const std::vector<ProgramTemplate>& programTemplates() {
  // Built on the first call and kept until the process ends, so references and pointers into it
  // stay valid; the order here is the order offered.
  static const std::vector<ProgramTemplate> templates = {diabetesTemplate(), weightTemplate(), emptyTemplate()};
  return templates;
}

const ProgramTemplate* findProgramTemplate(std::string_view code) {
  const auto& templates = programTemplates();
  auto found =
      std::find_if(templates.begin(), templates.end(), [&](const ProgramTemplate& t) { return t.code == code; });
  return found == templates.end() ? nullptr : &*found;
}

}  // namespace velun
