#pragma once

#include <string>
#include <string_view>

#include "core/app/rpc_operations.hpp"

namespace velun {

/// What the bridge sends back for one call: a status and a JSON body.
struct RpcAnswer {
  int status = 200;
  std::string body;
};

/// One call from the page: reads the body through the limited JSON path, checks the arguments against
/// the operation's declaration, runs it and turns every failure into a status with a Russian
/// `{"error": …}`. Never throws.
[[nodiscard]] RpcAnswer callRpc(RpcContext& context, std::string_view operation, std::string_view body);

}  // namespace velun
