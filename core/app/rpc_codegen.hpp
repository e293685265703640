#pragma once

#include <string>

#include "core/app/rpc_operations.hpp"
#include "core/app/rpc_shape.hpp"

namespace velun {

// The page's typed calls and the bridge's table in the docs, both printed from the operation table.

/// Every shared shape of every group, parsed; throws std::invalid_argument for a shape that does not read,
/// a name declared twice or a reference to no shape.
[[nodiscard]] ShapeNames rpcShapeNames();

/// The parsed answer shape of an operation (requires a declared one).
[[nodiscard]] ShapePtr rpcResultShape(const RpcOperation& operation);

/// `ui/src/generated/rpc.ts`: the shared types and one object of typed functions per declared group.
[[nodiscard]] std::string rpcTypeScript();

/// `doc` with the text between each group's markers (`<!-- rpc:journalRpc -->` … `<!-- /rpc:journalRpc -->`)
/// replaced by the group's table; throws std::invalid_argument when a declared group has no markers.
[[nodiscard]] std::string withRpcTables(const std::string& doc);

}  // namespace velun
