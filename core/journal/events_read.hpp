#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// The SQL condition "`column` in [from, to) as instants" (stored times carry their own offsets); the
/// index on julianday(at) serves it and hands rows over in time order. Appends its two parameters.
/// Write the program's condition beside it as `+profile_id = ?`, so the planner keeps to that index.
[[nodiscard]] std::string atRange(std::string_view column, std::string_view from, std::string_view to, Json& params);

/// Current records of the program with `at` in [from, to) as instants, oldest first, each with
/// `type_code`, `type_name`, `item_name`, and `data`/`assumed` parsed. Test records only on request.
[[nodiscard]] Rows listEvents(const Repository& repo, std::string_view from, std::string_view to, bool with_test = false);

/// The same records as listEvents, oldest first, each handed over as the named columns of `e` (the
/// record), `t` (its type) and `i` (its item, may be null): for long reads that build no row objects.
void eachEvent(const Repository& repo, std::string_view columns, std::string_view from, std::string_view to,
               bool with_test, const std::function<void(const ColumnReader&)>& each);

/// How many current test records of the program fall in [from, to).
[[nodiscard]] long long countTestEvents(const Repository& repo, std::string_view from, std::string_view to);

/// The program's one current record whose id starts with the prefix (4–36 hex digits or hyphens).
[[nodiscard]] std::optional<Row> findEventByPrefix(const Repository& repo, std::string_view prefix);

/// Current records that came from a chat message or were read from an attachment.
[[nodiscard]] Rows eventsByMessage(const Repository& repo, std::string_view message_id);
/// Current records of several messages at once, by time.
[[nodiscard]] Rows eventsByMessages(const Repository& repo, const std::vector<std::string>& message_ids);
[[nodiscard]] Rows eventsByAttachment(const Repository& repo, std::string_view attachment_id);

/// A record row with its JSON columns parsed.
[[nodiscard]] Row parsedEvent(Row event);

}  // namespace velun
