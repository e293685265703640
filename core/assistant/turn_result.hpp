#pragma once

#include <string>
#include <vector>

#include "core/common/errors.hpp"
#include "core/common/json.hpp"

namespace velun {

/// Gathers what the calls of a turn did, for the turn's result and the answer's destinations.
class TurnResult {
 public:
  /// Takes in one call's result.
  void add(const std::string& tool, const ToolResult& result);
  void addUsage(const Json& usage) { usages_.push_back(usage); }

  /// Every record written or fixed so far.
  [[nodiscard]] const Json& saved() const { return saved_; }
  /// Ids of the records whose values were read from an attachment.
  [[nodiscard]] const Json& fromAttachment() const { return from_attachment_; }
  [[nodiscard]] const Json& searches() const { return searches_; }

  /// `usage.dest` of the stored answer: where what was said went; only the kinds that have content.
  [[nodiscard]] Json destinations() const;

  /// The result handed to the caller.
  [[nodiscard]] Json toJson() const;

 private:
  Json saved_ = Json::array();
  Json proposals_ = Json::array();
  Json usages_ = Json::array();
  Json searches_ = Json::array();
  Json scans_ = Json::array();
  Json saved_items_ = Json::array();  // {id, name, isNew} from save_item
  Json new_items_ = Json::array();    // {id, name} created by records
  Json measures_ = Json::array();
  Json closed_predictions_ = Json::array();
  Json reminders_closed_ = Json::array();
  Json reminders_ = Json::array();
  Json from_attachment_ = Json::array();
  Json predictions_ = Json::array();  // {id}
  Json hypotheses_ = Json::array();   // {id, title, status, isNew}
  Json evidence_ = Json::array();     // {hypothesis_id, event_id, role}
  Json rules_ = Json::array();        // {text}
  Json profile_ = Json::array();      // what changed in «Обо мне» and the quick buttons
  Json refused_ = Json::array();      // {type, quote, text}: records refused and not written later in the turn
  Json removed_ = Json::array();      // {at, line} of deleted records
  Json fixed_ = Json::array();        // {id, before, after} of corrected records
};

}  // namespace velun
