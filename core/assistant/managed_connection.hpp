#pragma once

#include <optional>
#include <string_view>

#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// A component sets the connection for this device and the sync group:
/// {protocol = anthropic, base_url, api_key, model = '', label = ''}.
void setConnection(Repository& repo, std::string_view component_id, const Json& connection);

/// Removes the connection a component set; does nothing (false) when another one set it.
bool clearConnection(Repository& repo, std::string_view component_id);

/// {by, label} of the component that set the connection, or nothing.
[[nodiscard]] std::optional<Json> managed(const Repository& repo);

/// Connection presets of the enabled components, in the order of their names:
/// each {id, name, protocol, base_url, model?}.
[[nodiscard]] Json componentProviders(const Repository& repo);

/// Fills an empty gateway address from the first preset. True when it wrote anything.
bool applyFirstProvider(Repository& repo);

/// Rewrites gateway addresses that moved, and the old gateway name in the managed label. True when changed.
bool migrateGatewayAddresses(Repository& repo);

/// The start-up steps after the shared connection was applied: address migration, then the first preset.
/// Each one's failure is ignored.
void prepareConnection(Repository& repo);

}  // namespace velun
