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

/// Whether an operation only answers (and may be called on any diary to look) or changes something.
enum class RpcAccess { Undeclared, Read, Write };

/// What an operation answers and announces. The page's types, the bridge's table in the docs and the
/// check of real answers all come from this (tools/rpcgen.cpp, tests/core/app/rpc_shapes_test.cpp).
struct RpcResult {
  /// The answer in the notation of rpc_shape.hpp; empty while the operation is not declared yet.
  std::string_view shape = "";
  RpcAccess access = RpcAccess::Undeclared;
  /// What other views learn after it: "dataRev", "epoch", "connRev", "state" (comma-separated).
  std::string_view announces = "";
  /// What the table of the bridge says beyond the shape.
  std::string_view note = "";
};

[[nodiscard]] constexpr RpcResult reads(std::string_view shape, std::string_view note = "") {
  return {shape, RpcAccess::Read, "", note};
}
[[nodiscard]] constexpr RpcResult writes(std::string_view shape, std::string_view announces, std::string_view note = "") {
  return {shape, RpcAccess::Write, announces, note};
}

struct RpcOperation {
  std::string_view name;
  RpcHandler handler;
  /// What the operation reads; checked before it runs (rpc_args.hpp).
  std::vector<ArgDecl> args = {};
  RpcResult result = {};
};

/// A shape several operations share, exported to the page under its name. `importFrom` names the page's
/// module that owns the type instead (the check still uses `shape`).
struct RpcShape {
  std::string_view name;
  std::string_view shape;
  std::string_view doc = "";
  std::string_view importFrom = "";
};

/// The operations of one subsystem with the shapes they share; `module` is the page's object for them
/// (`journalRpc`). The page has no calls of its own beside these.
struct RpcGroup {
  std::string_view module;
  std::string_view source;
  std::vector<RpcShape> shapes;
  std::vector<RpcOperation> operations;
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

[[nodiscard]] std::vector<RpcShape> journalShapes();
[[nodiscard]] std::vector<RpcShape> goalShapes();
[[nodiscard]] std::vector<RpcShape> versionsShapes();
[[nodiscard]] std::vector<RpcShape> chatModelShapes();
[[nodiscard]] std::vector<RpcShape> apiSettingsShapes();
[[nodiscard]] std::vector<RpcShape> updateShapes();
[[nodiscard]] std::vector<RpcShape> personShapes();
[[nodiscard]] std::vector<RpcShape> speechShapes();
[[nodiscard]] std::vector<RpcShape> syncShapes();
[[nodiscard]] std::vector<RpcShape> reminderShapes();
[[nodiscard]] std::vector<RpcShape> connectionShapes();
[[nodiscard]] std::vector<RpcShape> documentShapes();
[[nodiscard]] std::vector<RpcShape> reportShapes();
[[nodiscard]] std::vector<RpcShape> chatShapes();
[[nodiscard]] std::vector<RpcShape> shellShapes();
[[nodiscard]] std::vector<RpcShape> programShapes();

/// The subsystems in the order of the table.
[[nodiscard]] const std::vector<RpcGroup>& rpcGroups();

/// Every operation the page may call, by name.
[[nodiscard]] const std::vector<RpcOperation>& rpcOperations();

/// The operation of that name, or null.
[[nodiscard]] const RpcOperation* findRpcOperation(std::string_view name);

}  // namespace velun
