/*
 * The tests change record types and their fields, then reload them to see what was stored. A
 * change proposal is checked when it is made, waits as pending, and is checked again when
 * accepted, since the type may have changed in between. Types can also be added directly, updated,
 * given formulas and set up for the journal. Each test builds its own RepoFixture and mostly works
 * on types already in it, such as glucose. A Row is a snapshot, so it has to be loaded again after
 * a write, and refusals are compared by their exact text.
 */
#include "core/journal/type_edit.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "core/common/errors.hpp"
#include "core/journal/program_create.hpp"
#include "core/journal/type_captions.hpp"
#include "core/journal/type_proposals.hpp"
#include "core/journal/types.hpp"
#include "support/repo_fixture.hpp"

namespace velun {
namespace {

using testing::RepoFixture;

// Returns a copy, so the result outlives the list it was found in. An unknown code gives a null
// Row and no exception.
Row typeByCode(const Repository& repo, std::string_view code) {
  for (Row& type : loadTypes(repo, true)) {
    if (type["code"] == code) return type;
  }
  return nullptr;
}

Row fieldByCode(const Repository& repo, std::string_view type_code, std::string_view code) {
  // The type is loaded on each call, so the field reflects the latest write. It is kept in a named
  // variable because the loop below walks a reference into it; looping over the call's result
  // directly could leave that reference dangling.
  const Row type = typeByCode(repo, type_code);
  for (const Row& field : type["fields"]) {
    if (field["code"] == code) return field;
  }
  return nullptr;
}

// Turns a refusal into text that can be compared, with "" meaning that nothing was thrown. Only
// UserError is caught; another exception goes on and fails the test.
std::string errorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

TEST(TypeEdit, AddTypeNormalisesTheCodeAndRefusesRepeats) {
  RepoFixture f;
  auto& repo = *f.repo;
  const Json steps = Json::parse(R"json({"code": " Steps Day ", "name": "Шаги", "has_items": 0,
    "fields": [{"code": "count", "name": "Сколько", "kind": "int", "unit": "шт"},
               {"code": "where", "name": "Где", "kind": "enum", "options": ["дом", "улица"]}]})json");
  const std::string id = addType(repo, steps);
  const Row type = *loadType(repo, id);
  EXPECT_EQ(type["code"], "steps_day");  // trimmed, lower case, the space as "_"
  // The JSON names no main field, so "count", the first field, takes the part.
  EXPECT_EQ(type["main_field"], "count");
  // Without a group of its own the type is grouped under its name; the "mood" type below shows
  // that a given group is kept.
  EXPECT_EQ(type["grp"], "Шаги");
  EXPECT_EQ(type["status"], "active");
  EXPECT_EQ(type["created_by"], "ai");
  EXPECT_EQ(type["sort"], 12);  // after the twelve types of the first program
  ASSERT_EQ(type["fields"].size(), 2u);
  EXPECT_EQ(type["fields"][1]["options"], Json({"дом", "улица"}));
  // A field that does not say whether it is required is stored as optional.
  EXPECT_EQ(type["fields"][1]["required"], 0);

  // The hyphen becomes "_" just as the space did, so "steps-day" and " Steps Day " are one code
  // and collide.
  EXPECT_EQ(errorOf([&] { addType(repo, {{"code", "steps-day"}, {"name", "Другое"}}); }), "тип steps_day уже есть");
  // Letters outside Latin are refused, not replaced: "шаги" used to be stored as "____".
  EXPECT_EQ(errorOf([&] { addType(repo, {{"code", "мили-ночь"}, {"name", "Другое"}}); }),
            "код — латиницей: буквы a–z, цифры и _");
  // The values are trimmed before they are tested, so blanks count as missing, for the code here
  // and for the name in the next check.
  EXPECT_EQ(errorOf([&] { addType(repo, {{"code", "  "}, {"name", "Пусто"}}); }), "у типа нет кода или названия");
  EXPECT_EQ(errorOf([&] { addType(repo, {{"code", "mood"}, {"name", " "}}); }), "у типа нет кода или названия");
  // A deleted type still holds its code.
  repo.softDelete("types", typeByCode(repo, "stool")["id"].get<std::string>());
  // "Stool" is lowered to "stool" before the comparison and so meets the deleted type.
  EXPECT_EQ(errorOf([&] { addType(repo, {{"code", "Stool"}, {"name", "Стул"}}); }), "тип stool уже есть");
  const std::string proposed = addType(repo, {{"code", "mood"}, {"name", "Настроение"}, {"grp", "Самочувствие"}},
                                       {.status = "proposed", .created_by = "component"});
  EXPECT_EQ((*loadType(repo, proposed))["grp"], "Самочувствие");
  // Twelve to begin with, plus steps_day, minus stool, makes twelve again; "mood" is not counted
  // while it is only proposed.
  EXPECT_EQ(loadTypes(repo).size(), 12u);  // the proposed one waits, the deleted one is gone
}

TEST(TypeEdit, ProposalChecksInOrder) {
  RepoFixture f;
  // One Row serves all the cases: checkTypeChange gets no repository, only the type and the
  // payload, so an allowed case adds nothing that a later one could trip over.
  const Row glucose = typeByCode(*f.repo, "glucose");
  struct Case {
    const char* action;
    Json payload;
    const char* reason;  // empty: allowed
  };
  // Field codes are treated more strictly than type codes: "Steps" and "steps count" are refused,
  // not rewritten. Outer spaces are still trimmed, so " value " collides with the existing
  // "value". Options are trimmed and compared without regard to case, yet the reason quotes the
  // option as typed. The two "rename_field" rows fix an order: the field is looked up before the
  // action is judged, so "nope" is reported as a missing field and only a real field leads to the
  // list of actions.
  const Case cases[] = {
      {"add_field", {{"code", "steps count"}, {"name", "Шаги"}, {"kind", "int"}}, "код поля — латиница, snake_case"},
      {"add_field", {{"code", "Steps"}, {"name", "Шаги"}, {"kind", "int"}}, "код поля — латиница, snake_case"},
      {"add_field", {{"code", "2steps"}, {"name", "Шаги"}, {"kind", "int"}}, "код поля — латиница, snake_case"},
      {"add_field", {{"code", " value "}, {"name", "Ещё"}, {"kind", "int"}}, "поле value у типа уже есть"},
      {"add_field", {{"code", "steps"}, {"name", " "}, {"kind", "int"}}, "нужно название поля"},
      {"add_field",
       {{"code", "steps"}, {"name", "Шаги"}, {"kind", "float"}},
       "вид поля — number | int | bool | scale | enum | text"},
      {"add_field",
       {{"code", "mood"}, {"name", "Настроение"}, {"kind", "enum"}, {"options", Json::array()}},
       "у списка (enum) нужны варианты options"},
      {"add_field", {{"code", "steps_2"}, {"name", "Шаги"}, {"kind", "int"}, {"unit", "шт"}}, ""},
      {"add_option", {{"field_code", "nope"}, {"option", "x"}}, "поля nope у типа glucose нет"},
      {"add_option", {{"field_code", "value"}, {"option", "x"}}, "поле value — не список (number)"},
      {"add_option", {{"field_code", "context"}, {"option", "  "}}, "нужен вариант option"},
      {"add_option", {{"field_code", "context"}, {"option", " НАТОЩАК "}}, "вариант «НАТОЩАК» уже есть"},
      {"add_option", {{"field_code", "context"}, {"option", "в дороге"}}, ""},
      {"hide_field", {{"field_code", "value"}}, "обязательное поле не скрывается"},
      {"hide_field", {{"field_code", "device"}}, ""},
      {"show_field", {{"field_code", "device"}}, "поле и так видно"},
      {"rename_field", {{"field_code", "device"}}, "действие — add_field | add_option | hide_field | show_field"},
      {"rename_field", {{"field_code", "nope"}}, "поля nope у типа glucose нет"},
  };
  for (const auto& c : cases) {
    // An allowed change returns no reason, which value_or turns into the empty text used in the
    // table.
    auto reason = checkTypeChange(glucose, c.action, c.payload);
    EXPECT_EQ(reason.value_or(""), c.reason) << c.action << " " << c.payload;
  }
}

TEST(TypeEdit, AcceptedProposalsChangeTheTypeRejectedOnesDoNot) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string glucose = typeByCode(repo, "glucose")["id"].get<std::string>();
  // Returns the id of the stored proposal, which is what decideTypeProposal needs. The type and
  // the reason are the same for all of them.
  const auto propose = [&](const char* action, const Json& payload) {
    return proposeTypeChange(repo,
                             {{"type_id", glucose}, {"action", action}, {"payload", payload}, {"reason", "часто"}});
  };
  const std::string mood = propose(
      "add_field", {{"code", "mood"}, {"name", "Настроение"}, {"kind", "enum"}, {"options", {"хорошее", "плохое"}}});
  const std::string option = propose("add_option", {{"field_code", "context"}, {"option", " в дороге "}});
  const std::string hide = propose("hide_field", {{"field_code", "device"}});
  // Accepted as a proposal although another "mood" is already waiting: the check looks at the
  // fields the type has now, not at pending proposals.
  const std::string same_mood = propose("add_field", {{"code", "mood"}, {"name", "Настрой"}, {"kind", "text"}});
  EXPECT_EQ(errorOf([&] { propose("hide_field", {{"field_code", "value"}}); }), "обязательное поле не скрывается");
  EXPECT_EQ(errorOf([&] { proposeTypeChange(repo, {{"type_id", "нет"}, {"action", "show_field"}}); }), "типа нет");

  Rows pending = listTypeProposals(repo);
  // Four, because the two refused proposals above were never stored.
  ASSERT_EQ(pending.size(), 4u);
  EXPECT_EQ(pending[0]["type_code"], "glucose");
  EXPECT_EQ(pending[0]["type_name"], "Сахар");
  EXPECT_EQ(pending[0]["payload"]["options"], Json({"хорошее", "плохое"}));
  EXPECT_EQ(pending[0]["created_by"], "ai");

  decideTypeProposal(repo, mood, true);
  decideTypeProposal(repo, option, true);
  decideTypeProposal(repo, hide, false);
  const Row added = fieldByCode(repo, "glucose", "mood");
  EXPECT_EQ(added["kind"], "enum");
  EXPECT_EQ(added["sort"], 4);
  EXPECT_EQ(added["created_by"], "ai");
  EXPECT_EQ(added["required"], 0);
  // The option was proposed as " в дороге "; it is stored trimmed and goes to the end of the list.
  EXPECT_EQ(fieldByCode(repo, "glucose", "context")["options"].back(), "в дороге");
  EXPECT_EQ(fieldByCode(repo, "glucose", "device")["hidden"], 0);  // rejected: nothing changed

  // The second "mood" no longer fits; it fails whole and stays pending.
  EXPECT_EQ(errorOf([&] { decideTypeProposal(repo, same_mood, true); }), "уже не применить: поле mood у типа уже есть");
  // Of the four proposals two were accepted and one rejected, so the one left is the "mood" that
  // failed.
  EXPECT_EQ(listTypeProposals(repo).size(), 1u);
  // A decision is final: an accepted proposal cannot be rejected afterwards.
  EXPECT_EQ(errorOf([&] { decideTypeProposal(repo, mood, false); }), "предложения нет или оно уже решено");

  Rows accepted = listTypeProposals(repo, "accepted");
  ASSERT_EQ(accepted.size(), 2u);
  // The fixture's clock moves only when a test moves it, so the time of the decision equals the
  // present time exactly.
  EXPECT_EQ(accepted[0]["decided_at"], repo.nowIso());
  EXPECT_EQ(listTypeProposals(repo, "rejected").size(), 1u);

  // A hidden field is shown again only through a proposal of its own.
  decideTypeProposal(repo, propose("hide_field", {{"field_code", "device"}}), true);
  // The rejected proposal to hide this same field did not stand in the way of a new one.
  EXPECT_EQ(fieldByCode(repo, "glucose", "device")["hidden"], 1);
  // Refused already at the proposal, because hiding would change nothing. "show_field" has the
  // mirror rule, so the two can only alternate.
  EXPECT_EQ(errorOf([&] { propose("hide_field", {{"field_code", "device"}}); }), "поле уже скрыто");
  decideTypeProposal(repo, propose("show_field", {{"field_code", "device"}}), true);
  EXPECT_EQ(fieldByCode(repo, "glucose", "device")["hidden"], 0);

  // The type went away: accepting fails and the proposal waits.
  const std::string late = propose("add_field", {{"code", "late"}, {"name", "Поздно"}, {"kind", "text"}});
  repo.softDelete("types", glucose);
  EXPECT_EQ(errorOf([&] { decideTypeProposal(repo, late, true); }), "типа нет");
  // The two still waiting are the second "mood" and "late"; deleting the type did not clear its
  // proposals away.
  EXPECT_EQ(listTypeProposals(repo).size(), 2u);
}

TEST(TypeEdit, FirstJournalConfigurationSettlesTheOtherFields) {
  RepoFixture f;
  auto& repo = *f.repo;
  // No main field is named, so "carbs" becomes it, and the default journal view rests on that.
  const std::string id = addType(repo, Json::parse(R"json({"code": "meal", "name": "Перекус", "fields": [
      {"code": "carbs", "name": "Углеводы", "kind": "number"}, {"code": "fat", "name": "Жиры", "kind": "number"},
      {"code": "kcal", "name": "Калории", "kind": "number"}]})json"));
  Row type = *loadType(repo, id);
  EXPECT_TRUE(fieldShownInJournal(type, type["fields"][0]));  // nothing configured: only the main field
  EXPECT_FALSE(fieldShownInJournal(type, type["fields"][2]));

  // The first explicit choice also writes down what was implied until then: "carbs" becomes 1
  // because it was shown as the main field, "fat" becomes 0. Otherwise switching "kcal" on would
  // end the default and make "carbs" vanish from the journal.
  setFieldJournal(repo, type["fields"][2]["id"].get<std::string>(), {{"in_journal", true}, {"short", " ккал "}});
  type = *loadType(repo, id);
  EXPECT_EQ(type["fields"][0]["in_journal"], 1);
  EXPECT_EQ(type["fields"][1]["in_journal"], 0);
  EXPECT_EQ(type["fields"][2]["in_journal"], 1);
  EXPECT_EQ(type["fields"][2]["short"], "ккал");

  // An explicit 0 outweighs being the main field, so "carbs" disappears. A blank short name clears
  // the stored one to null.
  setFieldJournal(repo, type["fields"][0]["id"].get<std::string>(), {{"in_journal", false}, {"short", "  "}});
  type = *loadType(repo, id);
  EXPECT_FALSE(fieldShownInJournal(type, type["fields"][0]));
  EXPECT_TRUE(type["fields"][0]["short"].is_null());
  EXPECT_EQ(type["fields"][1]["in_journal"], 0);  // settled once, then left alone
}

TEST(TypeEdit, UpdateTypeWritesOnlyEditableSettings) {
  RepoFixture f;
  auto& repo = *f.repo;
  const std::string id = typeByCode(repo, "glucose")["id"].get<std::string>();
  // One change mixes the forms a value can come in. "3,5" with a decimal comma is read as 3.5, an
  // empty number and a blank hint become null, and false becomes 0. "code" and "main_field" are
  // passed over without an error, since records and formulas refer to types and fields by such
  // codes.
  updateType(repo, id,
             {{"band_low", "3,5"},
              {"band_high", ""},
              {"hint", "  "},
              {"in_filter", false},
              {"chart", "line"},
              {"threshold_abs", 1},
              {"code", "sugar"},
              {"main_field", "device"},
              {"name", " "}});
  const Row type = *loadType(repo, id);
  EXPECT_EQ(type["band_low"], 3.5);
  EXPECT_TRUE(type["band_high"].is_null());
  EXPECT_TRUE(type["hint"].is_null());
  EXPECT_EQ(type["in_filter"], 0);
  EXPECT_EQ(type["chart"], "line");
  EXPECT_EQ(type["threshold_abs"], 1.0);
  EXPECT_EQ(type["code"], "glucose");
  EXPECT_EQ(type["main_field"], "value");
  EXPECT_EQ(type["name"], "Сахар");  // a blank name is not written

  // An unreadable number is refused by its label, and nothing of the change is written.
  EXPECT_EQ(errorOf([&] { updateType(repo, id, {{"band_low", "три"}, {"hint", "мерить натощак"}}); }),
            "Нижняя граница полосы нормы: не понял число «три»");
  // The hint in the refused change was fine by itself, yet it was not written either: values are
  // either all taken or none.
  EXPECT_EQ((*loadType(repo, id))["band_low"], 3.5);
  EXPECT_TRUE((*loadType(repo, id))["hint"].is_null());

  const std::string field = fieldByCode(repo, "glucose", "after_food_h")["id"].get<std::string>();
  // The formula is kept as JSON that names another field by its code. Passing null, as below,
  // removes it.
  setFieldFormula(repo, field, {{"mul", "value"}});
  EXPECT_EQ(fieldByCode(repo, "glucose", "after_food_h")["formula"], Json({{"mul", "value"}}));
  setFieldFormula(repo, field, nullptr);
  EXPECT_TRUE(fieldByCode(repo, "glucose", "after_food_h")["formula"].is_null());
}

TEST(TypeCaptions, EditorTexts) {
  RepoFixture f;
  const Row strength = typeByCode(*f.repo, "strength");
  // The caption is put together from the formula and the names of the fields it refers to, with
  // the weight of each option listed and written with a decimal comma.
  EXPECT_EQ(formulaCaption(strength, fieldByCode(*f.repo, "strength", "points")),
            "= Минуты × вес «Интенсивность» (лёгкая 0,5 · умеренная 1 · высокая 2)");
  // A field without a formula gets an empty caption, not a lone "=".
  EXPECT_EQ(formulaCaption(strength, fieldByCode(*f.repo, "strength", "reps")), "");
  EXPECT_EQ(fieldKindCaption(fieldByCode(*f.repo, "symptom", "intensity")), "шкала 0–3");
  EXPECT_EQ(fieldKindCaption(fieldByCode(*f.repo, "med", "taken")), "есть / нет");
  EXPECT_EQ(typeSummary(typeByCode(*f.repo, "glucose")), "глюкоза · когда · часов после еды · порог 20%");

  // The description is made from the proposal alone, without the type. That is why an existing
  // field appears under its code, such as "context", while a new one has its name in the payload.
  struct Case {
    Json proposal;
    const char* text;
  };
  // Kinds are put into words: "int" with a unit reads "целое, шт", and an enum lists its options
  // after a colon, separated by slashes.
  const Case cases[] = {
      {{{"action", "add_field"}, {"payload", {{"name", "Шаги"}, {"kind", "int"}, {"unit", "шт"}}}},
       "добавить поле «Шаги» (целое, шт)"},
      {{{"action", "add_field"}, {"payload", {{"name", "Где"}, {"kind", "enum"}, {"options", {"дом", "улица"}}}}},
       "добавить поле «Где» (список: дом / улица)"},
      {{{"action", "add_option"}, {"payload", {{"field_code", "context"}, {"option", "в дороге"}}}},
       "добавить вариант «в дороге» в поле context"},
      {{{"action", "hide_field"}, {"payload", {{"field_code", "device"}}}},
       "скрыть поле device (старые записи останутся)"},
      {{{"action", "show_field"}, {"payload", {{"field_code", "device"}}}}, "снова показать поле device"},
  };
  for (const auto& c : cases) EXPECT_EQ(proposalDescription(c.proposal), c.text);
}

}  // namespace
}  // namespace velun
