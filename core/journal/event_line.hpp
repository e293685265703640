#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// The one-line Russian text of a record, shared by the journal, evidence lists, quick buttons,
/// documents and chart tooltips. `record` carries `data` (parsed), `item_name`, `amount`,
/// `amount_unit`, `value`; `type` is a loaded type with its `fields`.
[[nodiscard]] std::string eventLine(const Json& record, const Json& type);

/// What a record's line is written from.
struct EventLineInput {
  const Json& data;             // parsed; anything but an object reads as no values
  std::string_view itemName;    // "" without an item
  const Json& amount;           // null for none
  std::string_view amountUnit;  // "" for none
  const Json& value;            // the stored main number
};

/// eventLine for many records of one type: what the type adds to every line is worked out once.
/// Refers to `type`, which must outlive it.
class EventLineFormat {
 public:
  explicit EventLineFormat(const Json& type);
  [[nodiscard]] std::string line(const EventLineInput& record) const;

 private:
  // A field the type lists in the journal line.
  struct ShownField {
    std::string code, name, label, unit;
    bool flag = false;
  };

  std::string configuredLine(const EventLineInput& record) const;

  const Json* type_;
  std::string code_, lowerName_;
  bool configured_ = false;  // the type says which fields the line shows
  std::vector<ShownField> shown_;
};

}  // namespace velun
