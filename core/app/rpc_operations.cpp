/*
 * Gathers the shapes and operations that the subsystems return into one table of groups, flattens
 * the groups into a single list, and finds an operation in that list by name. Both tables are
 * built on first use and kept from then on: a first lookup builds the list, which in turn builds
 * the groups.
 */
#include "core/app/rpc_operations.hpp"

#include <algorithm>

namespace velun {

const std::vector<RpcGroup>& rpcGroups() {
  static const std::vector<RpcGroup> groups = {
      {"shellRpc", "rpc_shell_ops.cpp", shellShapes(), shellOperations()},
      {"connectionRpc", "rpc_connection_ops.cpp", connectionShapes(), connectionOperations()},
      {"programRpc", "rpc_program_ops.cpp", programShapes(), programOperations()},
      {"journalRpc", "rpc_journal_ops.cpp", journalShapes(), journalOperations()},
      {"versionsRpc", "rpc_versions_ops.cpp", versionsShapes(), versionsOperations()},
      {"chatRpc", "rpc_chat_ops.cpp", chatShapes(), chatOperations()},
      {"modelMenuRpc", "rpc_chat_model_ops.cpp", chatModelShapes(), chatModelOperations()},
      {"remindersRpc", "rpc_reminder_ops.cpp", reminderShapes(), reminderOperations()},
      {"goalsRpc", "rpc_goals_ops.cpp", goalShapes(), goalOperations()},
      {"documentsRpc", "rpc_documents_ops.cpp", documentShapes(), documentOperations()},
      {"syncRpc", "rpc_sync_ops.cpp", syncShapes(), syncOperations()},
      {"personRpc", "rpc_person_ops.cpp", personShapes(), personOperations()},
      {"updateRpc", "rpc_update_ops.cpp", updateShapes(), updateOperations()},
      {"speechRpc", "rpc_speech_ops.cpp", speechShapes(), speechOperations()},
      {"reportsRpc", "rpc_reports_ops.cpp", reportShapes(), reportOperations()},
      {"apiRpc", "rpc_api_ops.cpp", apiSettingsShapes(), apiSettingsOperations()},
  };
  return groups;
}

const std::vector<RpcOperation>& rpcOperations() {
  static const std::vector<RpcOperation> operations = [] {
    std::vector<RpcOperation> all;
    // Entries are copied in group order, then in the order within the group, and the groups keep
    // their own lists intact.
    for (const RpcGroup& group : rpcGroups()) all.insert(all.end(), group.operations.begin(), group.operations.end());
    return all;
  }();
  return operations;
}

const RpcOperation* findRpcOperation(std::string_view name) {
  const auto& operations = rpcOperations();
  // A linear scan with an exact, case-sensitive match; if two operations shared a name, the one
  // from the earlier group would be found.
  auto found = std::find_if(operations.begin(), operations.end(), [&](const RpcOperation& op) { return op.name == name; });
  // The pointer leads into the static list, which is not changed once built, so a caller may keep
  // it and must not free it.
  return found == operations.end() ? nullptr : &*found;
}

}  // namespace velun
