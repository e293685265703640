#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api/api_server.hpp"
#include "core/common/json.hpp"
#include "core/common/json_read.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// Routes live below this prefix.
inline constexpr std::string_view kApiPrefix = "/api/v1";

/// What an operation answers: a JSON value, or for a long read the JSON text it wrote itself.
struct ApiResult {
  ApiResult(Json answer) : value(std::move(answer)) {}  // most operations answer a value
  [[nodiscard]] static ApiResult written(std::string json) {
    ApiResult result{Json()};
    result.text = std::move(json);
    return result;
  }
  [[nodiscard]] std::string body() && { return text ? std::move(*text) : dumpJson(value); }

  Json value;
  std::optional<std::string> text;
};

/// What the application lends the operations that need more than the diary. Empty members: that
/// operation answers that this version cannot do it here.
struct ApiHost {
  /// One assistant turn over these waiting replies, as the chat runs it (its model, key, page updates);
  /// nothing when another turn is running. A failure of the model throws.
  std::function<std::optional<Json>(Repository& repo, const Rows& batch)> parseReplies;
};

/// An operation: the repository copy of its request (its program chosen), the parameters, the client's label.
using ApiRun = std::function<ApiResult(Repository& repo, const Json& params, std::string_view client)>;

struct ApiParam {
  std::string_view name;
  std::string_view hint;
};

/// One entry of the operation table, as outside programs read it from the list.
struct ApiOperation {
  std::string_view name;
  std::string_view method;
  std::string_view path;  // below kApiPrefix
  bool write = false;     // tells the caller; nothing enforces it
  std::string_view description;
  std::vector<ApiParam> params = {};
  std::vector<std::string_view> required = {};
  ApiRun run = {};
  /// Instead of `run`, for an operation that needs the application.
  std::function<ApiResult(Repository& repo, const Json& params, std::string_view client, const ApiHost& host)> hostRun = {};
};

/// Every operation, in the order the list gives them.
[[nodiscard]] const std::vector<ApiOperation>& apiOperations();

/// The list outside programs read: [{name, method, path (with the prefix), write, description, params, required}].
[[nodiscard]] Json listApiOperations();

/// Runs an operation by name: its required parameters present and not empty, the program of `profile`
/// (an id, an id's beginning or a name) for this call only. Throws ApiError.
[[nodiscard]] ApiResult runApiOperation(Repository& repo, std::string_view name, const Json& params, std::string_view client,
                                   const ApiHost& host = {});

/// One HTTP request against the diary, on a copy of the repository: the list, or the operation its method
/// and path name, with the query and body as parameters; failures as {"error": …} with their status.
[[nodiscard]] ApiAnswer handleApiRequest(Repository repo, const ApiRequest& request, const ApiHost& host = {});

/// Whether a request may be answered on its connection's thread: every operation but those that wait
/// on a model or the network, which keep the deadline.
[[nodiscard]] bool apiAnswersAtOnce(const ApiRequest& request);

/// For an operation whose part of the diary this version does not have yet: 501 naming it.
[[nodiscard]] ApiRun apiNotYet(std::string_view name);

// The operations of each part of the diary, one list per file (api_<part>_ops.cpp).
[[nodiscard]] std::vector<ApiOperation> programApiOperations();
[[nodiscard]] std::vector<ApiOperation> journalApiOperations();
[[nodiscard]] std::vector<ApiOperation> chatApiOperations();
[[nodiscard]] std::vector<ApiOperation> documentApiOperations();
[[nodiscard]] std::vector<ApiOperation> goalApiOperations();
[[nodiscard]] std::vector<ApiOperation> versionApiOperations();
[[nodiscard]] std::vector<ApiOperation> reportApiOperations();
[[nodiscard]] std::vector<ApiOperation> searchApiOperations();
[[nodiscard]] std::vector<ApiOperation> reminderApiOperations();

}  // namespace velun
