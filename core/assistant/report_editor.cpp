/*
 * Turns stored report definitions into an editable form and back, and saves edits as prompt
 * revisions. Stored text is checked by parseReportDefinition and laid out by reportFormOf; a form
 * is rebuilt by definitionOfForm before it is checked, compared or saved, so errors and changes
 * are judged on the definition, not on the raw form. Nothing is kept between calls: the stored
 * text is read from the repository again when needed. Refusals here are thrown as UserError with
 * words for the person.
 */
#include "core/assistant/report_editor.hpp"

#include <regex>

#include "core/assistant/report_definitions.hpp"
#include "core/assistant/report_form.hpp"
#include "core/assistant/report_page.hpp"
#include "core/assistant/report_view.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/common/time.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/prompts.hpp"

namespace velun {
namespace {

// A time that does not parse is shown as stored, so an odd row does not break the history.
std::string revisionDate(const std::string& stored) {
  const auto at = parseIsoTime(stored);
  return at ? reportDateTime(*at) : stored;
}

std::string authorTag(const std::string& author) {
  if (author == "ai") return "ИИ";
  if (author == "user") return "ты";
  return author;
}

std::string storedText(const OrderedJson& definition) { return definition.dump(2); }

// The stored definition as the form would write it back: what "changed" is measured against, so the
// defaults the form fills in do not count as a change.
std::optional<OrderedJson> baselineOf(const Repository& repo, std::string_view code) {
  const std::string text = getPrompt(repo, code);
  // Without a readable stored definition there is no baseline: checkReportForm then reports a
  // change and saveReportForm lets the save through.
  if (!parseReportDefinition(text).def) return std::nullopt;
  // Parsed a second time as OrderedJson, because the validated result is plain Json and does not
  // keep the key order of the text.
  return definitionOfForm(reportFormOf(parseOrderedJson(text)));
}

std::vector<std::string> formErrors(const OrderedJson& definition) {
  return validateReportDefinition(Json::parse(definition.dump()));
}

}  // namespace

Json checkReportForm(const Repository& repo, std::string_view code, const OrderedJson& form) {
  const OrderedJson definition = definitionOfForm(form);
  const auto baseline = baselineOf(repo, code);
  return {{"errors", formErrors(definition)},
          {"json", storedText(definition)},
          {"changed", !baseline || *baseline != definition}};
}

Json reportFormOfText(std::string_view text) {
  ParsedReportDefinition parsed = parseReportDefinition(text);
  if (!parsed.def) return {{"errors", parsed.errors}, {"form", nullptr}};
  return {{"errors", Json::array()}, {"form", Json::parse(reportFormOf(parseOrderedJson(text)).dump())}};
}

Json reportEditorView(const Repository& repo, std::string_view code) {
  const std::string text = getPrompt(repo, code);
  const ParsedReportDefinition parsed = parseReportDefinition(text);
  Json view = {{"code", code}, {"text", text}, {"errors", parsed.errors}, {"form", nullptr}, {"check", nullptr}};
  if (parsed.def) {
    const OrderedJson form = reportFormOf(parseOrderedJson(text));
    view["form"] = Json::parse(form.dump());
    // The form comes from the stored text itself, so both sides of the comparison are built alike
    // and a freshly opened editor shows no change.
    view["check"] = checkReportForm(repo, code, form);
    view["status"] = "";
  } else {
    view["status"] = "Определение с ошибками: " + joinText(parsed.errors, "; ") + ". Поправь JSON.";
  }
  Json revisions = Json::array();
  // Marks the first row as current, which relies on promptRevisions giving the newest first.
  bool first = true;
  for (const Row& revision : promptRevisions(repo, code)) {
    revisions.push_back({{"id", revision["id"]},
                         {"when", revisionDate(textOf(revision, "created_at"))},
                         {"author", authorTag(textOf(revision, "author"))},
                         {"reason", textOf(revision, "reason")},
                         {"current", first},
                         {"broken", !parseReportDefinition(textOf(revision, "body")).def.has_value()}});
    first = false;
  }
  view["history"] = "История правок · " + std::to_string(revisions.size());
  view["revisions"] = std::move(revisions);
  // A definition with errors may still be valid JSON and give reportLabel something to work with;
  // text that is not JSON falls back to an empty object.
  const Json definition = parsed.def ? *parsed.def : parseJsonOr(text, Json::object());
  view["deleteQuestion"] = "Удалить отчёт «" + reportLabel(definition) + "»? Ревизии останутся в базе.";
  return view;
}

std::string saveReportForm(Repository& repo, std::string_view code, const OrderedJson& form, std::string_view reason) {
  const OrderedJson definition = definitionOfForm(form);
  // Errors are checked before changes, so a broken form is refused with all its messages joined,
  // whether or not it differs from the stored one.
  if (auto errors = formErrors(definition); !errors.empty()) throw UserError(joinText(errors, "; "));
  const auto baseline = baselineOf(repo, code);
  if (baseline && *baseline == definition) throw UserError("Изменений нет — сохранять нечего.");
  const std::string why = trim(reason);
  // The reason is trimmed first, so one made of spaces also gets the default words.
  setPrompt(repo, code, storedText(definition), "user", why.empty() ? "правка отчёта" : why);
  return "Сохранено новой ревизией";
}

std::string saveReportFormAs(Repository& repo, std::string_view new_code, const OrderedJson& form) {
  const std::string code = trim(new_code);
  // Lower case only, and the whole code must match: "day-2" passes, "2day" and "Day" do not. The
  // prefix is added afterwards, so the person types the code without it.
  static const std::regex pattern("^[a-z][a-z0-9_-]*$");
  if (!std::regex_match(code, pattern)) throw UserError("Код — латиницей: с буквы, дальше буквы, цифры, «_» или «-».");
  const OrderedJson definition = definitionOfForm(form);
  if (auto errors = formErrors(definition); !errors.empty()) throw UserError(joinText(errors, "; "));
  const std::string full = std::string(kReportPrefix) + code;
  // The check and the write share one transaction, so the code cannot be taken between them; the
  // throw leaves before setPrompt runs.
  repo.db().transaction([&] {
    // Saving over an existing report under the words "new report" would replace it unseen.
    if (!getPrompt(repo, full).empty()) throw UserError("Отчёт «" + code + "» уже есть — выбери другой код.");
    setPrompt(repo, full, storedText(definition), "user", "новый отчёт");
  });
  return "Новый отчёт «" + code + "» сохранён в программе";
}

std::string returnReportRevision(Repository& repo, std::string_view code, std::string_view revision_id) {
  for (const Row& revision : promptRevisions(repo, code)) {
    // Only this report's own revisions are searched, so an id belonging to another report ends in
    // the refusal below.
    if (textOf(revision, "id") != revision_id) continue;
    const std::string body = textOf(revision, "body");
    if (!parseReportDefinition(body).def) throw UserError("Эта ревизия с ошибками — вернуть нельзя");
    // The old body is stored as it was, without a pass through the form, and the reason names the
    // date it came from.
    setPrompt(repo, code, body, "user", "возврат к ревизии " + revisionDate(textOf(revision, "created_at")));
    return "Возвращено — это новая ревизия, история цела";
  }
  throw UserError("Такой ревизии у отчёта нет.");
}

void deleteReport(Repository& repo, std::string_view code) {
  // Reports share the prompt storage with other prompts, so the prefix check keeps this call from
  // deleting one that is not a report.
  if (!std::string_view(code).starts_with(kReportPrefix)) throw UserError("Это не отчёт: " + std::string(code));
  if (!deletePrompt(repo, code)) throw UserError("отчёта «" + std::string(code) + "» в профиле нет");
}

}  // namespace velun
