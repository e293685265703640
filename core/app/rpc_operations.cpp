/*
 * Joins the operation lists of the subsystems into one table, built on the first call and kept
 * until the process ends, and looks entries up in it by exact name.
 */
#include "core/app/rpc_operations.hpp"

#include <algorithm>

namespace velun {

const std::vector<RpcOperation>& rpcOperations() {
  static const std::vector<RpcOperation> operations = [] {
    std::vector<RpcOperation> all;
    for (auto group : {shellOperations, connectionOperations, programOperations, journalOperations, versionsOperations,
                       chatOperations, chatModelOperations, reminderOperations, goalOperations, documentOperations, syncOperations,
                       personOperations, updateOperations, speechOperations, reportOperations, apiSettingsOperations}) {
      auto ops = group();
      all.insert(all.end(), ops.begin(), ops.end());
    }
    return all;
  }();
  return operations;
}

// The pointer leads into the static table, so callers may keep it. If two entries share a name,
// the first in group order is found.
const RpcOperation* findRpcOperation(std::string_view name) {
  const auto& operations = rpcOperations();
  auto found = std::find_if(operations.begin(), operations.end(), [&](const RpcOperation& op) { return op.name == name; });
  return found == operations.end() ? nullptr : &*found;
}

}  // namespace velun
