#include "core/app/rpc_operations.hpp"

#include <algorithm>

#include "core/app/downloads.hpp"
#include "core/common/errors.hpp"

namespace velun {
namespace {

std::string textArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_string()) {
    throw UserError(std::string("нет параметра ") + key);
  }
  return args[key].get<std::string>();
}

bool boolArg(const Json& args, const char* key) {
  if (!args.is_object() || !args.contains(key) || !args[key].is_boolean()) {
    throw UserError(std::string("нет параметра ") + key);
  }
  return args[key].get<bool>();
}

Json appState(RpcContext& ctx, const Json&) { return ctx.app.state().snapshot(); }

Json switchProgram(RpcContext& ctx, const Json& args) {
  ctx.app.switchProgram(textArg(args, "id"));
  return nullptr;
}

Json setTestMode(RpcContext& ctx, const Json& args) {
  return Json{{"testMode", ctx.app.setTestModeUi(boolArg(args, "on"))}};
}

Json saveReportOp(RpcContext&, const Json& args) {
  return Json{{"path", saveReport(textArg(args, "name"), textArg(args, "html")).string()}};
}

Json openUrl(RpcContext& ctx, const Json& args) {
  const std::string url = textArg(args, "url");
  if (!isAllowedExternalUrl(url)) throw UserError("такие ссылки не открываются: " + url);
  ctx.platform.openUrl(url);
  return nullptr;
}

Json openPath(RpcContext& ctx, const Json& args) {
  const std::filesystem::path path = textArg(args, "path");
  if (!isInDownloads(path)) throw UserError("открываются только файлы из папки «Загрузки»");
  ctx.platform.openPath(path);
  return nullptr;
}

// The page's main screen is up: the desktop shell and its smoke test wait for this.
Json pageReady(RpcContext& ctx, const Json&) {
  ctx.app.state().publish({"page-ready", Json::object()});
  return nullptr;
}

}  // namespace

const std::vector<RpcOperation>& rpcOperations() {
  static const std::vector<RpcOperation> operations = {
      {"appState", appState},
      {"switchProgram", switchProgram},
      {"setTestMode", setTestMode},
      {"saveReport", saveReportOp},
      {"openUrl", openUrl},
      {"openPath", openPath},
      {"pageReady", pageReady},
  };
  return operations;
}

const RpcOperation* findRpcOperation(std::string_view name) {
  const auto& operations = rpcOperations();
  auto found = std::find_if(operations.begin(), operations.end(), [&](const RpcOperation& op) { return op.name == name; });
  return found == operations.end() ? nullptr : &*found;
}

}  // namespace velun
