/*
 * Finds an operation by name, parses the body, checks the arguments against the operation's
 * declaration and only then runs its handler; whatever these steps throw is mapped to a status by
 * the catch chain.
 */
#include "core/app/rpc_dispatch.hpp"

#include "core/common/json_read.hpp"

namespace velun {
namespace {

RpcAnswer failure(int status, const std::string& message) { return {status, dumpJson(Json{{"error", message}})}; }

}  // namespace

RpcAnswer callRpc(RpcContext& context, std::string_view name, std::string_view body) {
  const RpcOperation* operation = findRpcOperation(name);
  if (!operation) return failure(404, "нет такой операции");
  try {
    const Json args = body.empty() ? Json::object() : readJson(body, "тело запроса");
    checkArgs(operation->args, args);
    return {200, dumpJson(operation->handler(context, args))};
  } catch (const UserError& error) {
    return failure(400, error.message());
  } catch (const ApiError& error) {
    return failure(error.status(), error.message());
  } catch (const Json::exception&) {
    // A value deeper in the arguments than the declaration reaches had the wrong form.
    return failure(400, "параметры операции " + std::string(name) + " не того вида");
  } catch (const std::logic_error& error) {
    // std::logic_error derives from std::exception, so this handler has to stay above the next
    // one, or its 503 would become a 500.
    return failure(503, error.what());
  } catch (const std::exception& error) {
    return failure(500, std::string("не получилось: ") + error.what());
  }
}

}  // namespace velun
