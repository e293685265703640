#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/app/app_core.hpp"
#include "core/app/platform.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/common/errors.hpp"

namespace velun::testing {

// A desktop that does nothing: operations under test never need to open anything.
class NoDesktop final : public Platform {
 public:
  void openUrl(const std::string&) override {}
  void openPath(const std::filesystem::path&) override {}
  void notify(const std::string&, const std::string&) override {}
  bool notificationsAllowed(const std::string&) override { return allowed; }
  [[nodiscard]] std::optional<std::filesystem::path> autostartFolder() const override { return loginFolder; }
  bool allowed = true;
  std::optional<std::filesystem::path> loginFolder;  // offers starting at login when set
};

// Calls an operation through the same table and argument check the bridge uses.
inline Json callRpc(AppCore& app, Platform& platform, std::string_view name, const Json& args = Json::object()) {
  const RpcOperation* op = findRpcOperation(name);
  if (!op) throw std::logic_error("no operation " + std::string(name));
  checkArgs(op->args, args);
  RpcContext ctx{app, platform};
  return op->handler(ctx, args);
}

// The Russian refusal of an operation, '' when it went through.
inline std::string rpcRefusal(AppCore& app, Platform& platform, std::string_view name, const Json& args) {
  try {
    (void)callRpc(app, platform, name, args);
  } catch (const UserError& error) {
    return error.what();
  }
  return "";
}

}  // namespace velun::testing
