#pragma once

#include <string>

#include "core/common/json.hpp"

namespace velun {

/// The one-line Russian text of a record, shared by the journal, evidence lists, quick buttons,
/// documents and chart tooltips. `record` carries `data` (parsed), `item_name`, `amount`,
/// `amount_unit`, `value`; `type` is a loaded type with its `fields`.
[[nodiscard]] std::string eventLine(const Json& record, const Json& type);

}  // namespace velun
