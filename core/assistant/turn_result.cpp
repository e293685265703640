/*
 * Sorts what the tools of a turn report in `extra` into one JSON array per kind, then builds two
 * views of them. `add` has to be called in the order the tools ran, because a record saved later
 * can cancel a refusal made earlier. `destinations` leaves empty kinds out, while `toJson` writes
 * its full set of keys even when their arrays are empty.
 */
#include "core/assistant/turn_result.hpp"

#include <algorithm>
#include <set>

#include "core/common/text.hpp"

namespace velun {
namespace {

// A missing list arrives here as null and adds nothing, so `add` need not check for the key first.
void append(Json& to, const Json& from) {
  if (!from.is_array()) return;
  for (const auto& item : from) to.push_back(item);
}

void putIfAny(Json& dest, const char* key, const Json& values) {
  if (!values.empty()) dest[key] = values;
}

// A refusal the model mended later in the turn (a record of that type or from those words written after
// it) is no longer news for the person; the same refusal twice is said once.
void settleRefusals(Json& refused, const Json& saved, const Json& fresh) {
  if (saved.is_array()) {
    for (const auto& event : saved) {
      const std::string type = event.value("type_code", "");
      const std::string quote = normalizeText(event.value("quote", ""));
      // The list is rebuilt for each saved record, since the refusals that stay are moved into
      // `kept` and then back.
      Json kept = Json::array();
      for (auto& refusal : refused) {
        // Either match is enough: the same type, or the same words after normalizing. An empty
        // quote matches nothing by words, or a record without a quote would cancel every refusal
        // without one.
        const bool mended = refusal.value("type", "") == type ||
                            (!quote.empty() && normalizeText(refusal.value("quote", "")) == quote);
        if (!mended) kept.push_back(std::move(refusal));
      }
      refused = std::move(kept);
    }
  }
  // New refusals join after the saved records have done their work. If one call saves a coffee and
  // refuses a second coffee, the refusal stays, because that save did not mend it.
  if (!fresh.is_array()) return;
  for (const auto& refusal : fresh) {
    const std::string text = refusal.value("text", "");
    const bool known =
        std::any_of(refused.begin(), refused.end(), [&](const Json& seen) { return seen.value("text", "") == text; });
    if (!known) refused.push_back(refusal);
  }
}

}  // namespace

// Tools report in two shapes: lists are appended item by item, single objects are pushed as one
// element.
void TurnResult::add(const std::string& tool, const ToolResult& result) {
  const Json& extra = result.extra;
  append(saved_, extra.value("saved", Json()));
  append(new_items_, extra.value("newItems", Json()));
  append(closed_predictions_, extra.value("closedPreds", Json()));
  append(reminders_closed_, extra.value("remindersClosed", Json()));
  append(from_attachment_, extra.value("fromAttachment", Json()));
  if (extra.contains("item")) saved_items_.push_back(extra["item"]);
  if (extra.contains("scan")) scans_.push_back(extra["scan"]);
  if (extra.contains("measure")) measures_.push_back(extra["measure"]);
  if (extra.contains("search")) searches_.push_back(extra["search"]);
  if (extra.contains("prediction")) predictions_.push_back(extra["prediction"]);
  if (extra.contains("hypothesis")) hypotheses_.push_back(extra["hypothesis"]);
  if (extra.contains("rule")) rules_.push_back(extra["rule"]);
  if (extra.contains("reminder")) reminders_.push_back(extra["reminder"]);
  append(evidence_, extra.value("evidence", Json()));
  append(profile_, extra.value("profile", Json()));
  if (tool == "propose_type" && extra.contains("proposal")) proposals_.push_back(extra["proposal"]);
  // Records that other tools report under `saved` are gathered too, but they do not cancel
  // refusals.
  if (tool == "record_events") settleRefusals(refused_, extra.value("saved", Json()), extra.value("refused", Json()));
  append(removed_, extra.value("removed", Json()));
  append(fixed_, extra.value("fixed", Json()));
}

Json TurnResult::destinations() const {
  Json dest = Json::object();
  Json items = Json::array();
  // Names already listed, so an item that was both saved by save_item and created by a record
  // appears once, in the save_item form that carries its id. Two save_item results with one name
  // both stay.
  std::set<std::string> listed;
  for (const auto& item : saved_items_) {
    items.push_back({{"id", item.value("id", "")}, {"name", item.value("name", "")}, {"isNew", item.value("isNew", false)}});
    listed.insert(item.value("name", ""));
  }
  for (const auto& item : new_items_) {
    const std::string name = item.value("name", "");
    if (listed.insert(name).second) items.push_back({{"name", name}, {"isNew", true}});
  }
  putIfAny(dest, "items", items);
  putIfAny(dest, "scans", scans_);
  putIfAny(dest, "reminders", reminders_);
  putIfAny(dest, "remindersClosed", reminders_closed_);
  Json rules = Json::array();
  for (const auto& rule : rules_) rules.push_back(rule.value("text", ""));
  putIfAny(dest, "rules", rules);
  Json hypotheses = Json::array();
  for (const auto& hypothesis : hypotheses_) {
    hypotheses.push_back({{"title", hypothesis.value("title", "")},
                          {"status", hypothesis.value("status", "")},
                          {"isNew", hypothesis.value("isNew", false)}});
  }
  putIfAny(dest, "hypotheses", hypotheses);
  // Only the count is stored. The array is tested rather than the number, because a JSON number
  // does not count as empty and a zero would get through putIfAny.
  if (!predictions_.empty()) dest["predictions"] = predictions_.size();
  putIfAny(dest, "measures", measures_);
  putIfAny(dest, "profile", profile_);
  Json refused = Json::array();
  for (const auto& refusal : refused_) refused.push_back(refusal.value("text", ""));
  putIfAny(dest, "refused", refused);
  putIfAny(dest, "deleted", removed_);
  putIfAny(dest, "fixed", fixed_);
  return dest;
}

Json TurnResult::toJson() const {
  Json items = Json::array();
  // Names from save_item only; items created by records appear in `destinations` but not here.
  for (const auto& item : saved_items_) items.push_back(item.value("name", ""));
  return {{"saved", saved_},
          {"proposals", proposals_},
          {"usages", usages_},
          {"searches", searches_},
          {"scans", scans_},
          {"items", items},
          {"predictions", predictions_},
          {"hypotheses", hypotheses_},
          {"evidence", evidence_},
          {"measuresSaved", measures_},
          {"closedPreds", closed_predictions_},
          {"reminders", reminders_},
          {"rulesAdded", rules_}};
}

}  // namespace velun
