/*
 * Checks the catalogue of tools offered to the model: the order of names, the shape of each
 * definition, selected exact texts and the compact JSON form. The schema check calls itself for
 * list items and object properties, carrying a path that tells where a failure lies. Ordered JSON
 * is used throughout, so the order of keys takes part in comparisons too.
 */
#include "core/assistant/tools/tool_catalogue.hpp"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace velun {
namespace {

// The result refers into the catalogue itself, so toolCatalogue has to return a lasting object and
// not a temporary. An unknown name throws, which fails the test at once instead of comparing
// against nothing.
const OrderedJson& definition(const std::string& name) {
  for (const OrderedJson& tool : toolCatalogue()) {
    if (tool["function"]["name"] == name) return tool["function"];
  }
  throw std::runtime_error("no tool " + name);
}

// Walks a property schema and reports what a provider would reject or the model could not fill.
void expectWellFormed(const OrderedJson& schema, const std::string& path) {
  static const std::set<std::string> kTypes = {"string", "number", "boolean", "object", "array"};
  // ASSERT is needed because the lines below read the key from a const object, where a missing key
  // is not allowed. It leaves only this call of the helper, and the calling test goes on.
  ASSERT_TRUE(schema.contains("type")) << path;
  EXPECT_TRUE(kTypes.contains(schema["type"].get<std::string>())) << path;
  if (schema.contains("description")) {
    EXPECT_FALSE(schema["description"].get<std::string>().empty()) << path;
  }
  if (schema.contains("enum")) {
    // Fixed choices are accepted for strings only, and an empty list of choices would leave the
    // model nothing to pick.
    EXPECT_EQ(schema["type"], "string") << path;
    EXPECT_FALSE(schema["enum"].empty()) << path;
  }
  if (schema["type"] == "array") {
    ASSERT_TRUE(schema.contains("items")) << path;
    // Items add "[]" to the path and properties add a dot and their name, giving for example
    // record_events.events[].quote.
    expectWellFormed(schema["items"], path + "[]");
  }
  if (schema.contains("required")) {
    EXPECT_FALSE(schema["required"].empty()) << path;
    for (const OrderedJson& name : schema["required"]) {
      // A required name without a matching property would ask the model for a field it was never
      // told about.
      EXPECT_TRUE(schema["properties"].contains(name.get<std::string>())) << path << " requires " << name;
    }
  }
  if (schema.contains("properties")) {
    EXPECT_EQ(schema["type"], "object") << path;
    for (const auto& [name, property] : schema["properties"].items()) expectWellFormed(property, path + "." + name);
  }
}

TEST(ToolCatalogueTest, OffersTheToolsInTheirSendingOrder) {
  // The whole vector is compared, so moving a tool fails just as adding or dropping one does.
  EXPECT_EQ(toolNames(), (std::vector<std::string>{
                             "record_events", "fix_events", "predict", "set_hypothesis", "save_measure",
                             "link_evidence", "void_prediction", "delete_events", "edit_document",
                             "propose_type_change", "remind", "delete_rule", "quick_button", "add_rule",
                             "cancel_reminder", "web_search", "shop_search", "save_search_result",
                             "update_about_me", "read_journal", "goal", "list_items", "save_item", "save_scan",
                             "read_document", "propose_type"}));
}

TEST(ToolCatalogueTest, EveryDefinitionIsAFunctionWithAWellFormedSchema) {
  for (const OrderedJson& tool : toolCatalogue()) {
    const std::string name = tool["function"]["name"];
    EXPECT_EQ(tool["type"], "function") << name;
    EXPECT_FALSE(tool["function"]["description"].get<std::string>().empty()) << name;
    const OrderedJson& parameters = tool["function"]["parameters"];
    EXPECT_EQ(parameters["type"], "object") << name;
    // The properties must be there even for a tool that takes no arguments, in which case they are
    // an empty object.
    ASSERT_TRUE(parameters.contains("properties")) << name;
    // The parameters are a schema themselves, so the walk starts from them with the tool's name as
    // the path.
    expectWellFormed(parameters, name);
  }
}

TEST(ToolCatalogueTest, KeepsTheExactTextsAndShapesTheModelReads) {
  EXPECT_EQ(definition("record_events")["description"],
            "Записать события дневника, которые пользователь назвал в реплике. Только то, что сказано.");
  // Objects in ordered JSON are equal only if their keys come in the same order, so putting enum
  // before type would fail here.
  EXPECT_EQ(definition("save_measure")["parameters"]["properties"]["unit"],
            OrderedJson::parse(R"({"type": "string", "enum": ["мл", "г"]})"));
  EXPECT_EQ(definition("save_measure")["parameters"]["required"], OrderedJson::parse(R"(["name", "amount", "unit"])"));

  // A nested object inside a list keeps its own properties; the backticked description has no backticks.
  const OrderedJson& event = definition("record_events")["parameters"]["properties"]["events"]["items"];
  EXPECT_EQ(event["required"], OrderedJson::parse(R"(["type", "quote"])"));
  EXPECT_EQ(event["properties"]["item_new"]["properties"]["data"],
            OrderedJson::parse(R"({"type": "object",
                                   "description": "поля типа с флагом «из справочника», например {\"carbs\":34,\"kcal\":290}"})"));
  EXPECT_EQ(event["properties"]["assumed"]["items"], OrderedJson::parse(R"({"type": "string"})"));
}

TEST(ToolCatalogueTest, CompactTextIsTheCatalogueItself) {
  const std::string& text = toolCatalogueJson();
  // Line breaks inside descriptions would be escaped in JSON, so a raw one could come only from
  // indented output.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(OrderedJson::parse(text), toolCatalogue());
  // Equal addresses show that repeated calls return the same stored string and do not build a new
  // one.
  EXPECT_EQ(&text, &toolCatalogueJson());
}

}  // namespace
}  // namespace velun
