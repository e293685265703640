#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/app/app_core.hpp"
#include "core/app/platform.hpp"
#include "core/app/rpc_args.hpp"

namespace velun {

/// What an operation may use: the running application and the desktop.
struct RpcContext {
  AppCore& app;
  Platform& platform;
};

using RpcHandler = std::function<Json(RpcContext&, const Json& args)>;

struct RpcOperation {
  std::string_view name;
  RpcHandler handler;
  /// What the operation reads; checked before it runs (rpc_args.hpp).
  std::vector<ArgDecl> args = {};
};

// The operations of each subsystem, one list per file (rpc_<subsystem>_ops.cpp).
[[nodiscard]] std::vector<RpcOperation> shellOperations();
[[nodiscard]] std::vector<RpcOperation> programOperations();
[[nodiscard]] std::vector<RpcOperation> connectionOperations();
[[nodiscard]] std::vector<RpcOperation> journalOperations();
[[nodiscard]] std::vector<RpcOperation> versionsOperations();
[[nodiscard]] std::vector<RpcOperation> chatOperations();
[[nodiscard]] std::vector<RpcOperation> chatModelOperations();
[[nodiscard]] std::vector<RpcOperation> reminderOperations();
[[nodiscard]] std::vector<RpcOperation> goalOperations();
[[nodiscard]] std::vector<RpcOperation> documentOperations();
[[nodiscard]] std::vector<RpcOperation> syncOperations();
[[nodiscard]] std::vector<RpcOperation> personOperations();
[[nodiscard]] std::vector<RpcOperation> updateOperations();
[[nodiscard]] std::vector<RpcOperation> speechOperations();
[[nodiscard]] std::vector<RpcOperation> reportOperations();
[[nodiscard]] std::vector<RpcOperation> apiSettingsOperations();

/// Every operation the page may call, by name.
[[nodiscard]] const std::vector<RpcOperation>& rpcOperations();

/// The operation of that name, or null.
[[nodiscard]] const RpcOperation* findRpcOperation(std::string_view name);

}  // namespace velun
