/*
 * Joins the operations of every part of the diary into one ordered table and runs them by name or
 * by HTTP route. A request passes through `handleApiRequest`, which splits the target, finds the
 * route and merges the parameters; `runApiOperation` then checks what is required, switches to the
 * asked program and calls the operation. Operations signal refusals by throwing, and only
 * `handleApiRequest` turns exceptions into a status and an error body. The table is built on first
 * use and shared from then on, so pointers into it stay valid.
 */
#include "core/api/api_operations.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "core/common/errors.hpp"
#include "core/api/api_request.hpp"
#include "core/api/api_values.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"
#include "core/storage/database.hpp"
#include "core/storage/profiles.hpp"

namespace velun {
namespace {

// The order outside programs see the operations in.
constexpr std::string_view kOrder[] = {
    "profiles",         "types",           "journal",         "chat",           "about_me",
    "update_about_me",  "web_search",      "shop_search",     "capabilities",   "shop_parsers_update",
    "save_search_result", "pending_messages", "parse_pending", "mark_parsed",   "documents",
    "document",         "save_document",   "edit_document",   "versions",       "items",
    "save_items",       "delete_item",     "reports",         "report",         "saved_reports",
    "saved_report",     "delete_prompt",   "prompts",         "prompt",         "save_prompt",
    "set_hypothesis",   "predict",         "import_predictions", "void_prediction", "delete_events",
    "link_evidence",    "fix_events",      "reminders",       "remind",         "cancel_reminder",
    "components",       "rules",           "set_rule_scope",  "add_rule",       "goals",
    "goal",             "list_items",      "quick_buttons",   "quick_button",   "delete_rule",
    "save_scan",        "propose_type_change", "type_proposals", "propose_type", "stream_log",
    "measures",         "save_measure",    "record_events",
};

// Collects the entries by name, then lays them out in `kOrder`. A new operation needs both its
// entry and its name in `kOrder`: a name without an entry throws, while an entry without a name
// there is silently left out of the list and the routes.
std::vector<ApiOperation> buildTable() {
  std::map<std::string_view, ApiOperation> by_name;
  for (auto part : {programApiOperations, journalApiOperations, chatApiOperations, documentApiOperations,
                    versionApiOperations, reportApiOperations, searchApiOperations, reminderApiOperations,
                    goalApiOperations}) {
    // The loop keeps the vector returned by `part()` alive, so its entries can be moved out.
    // `emplace` does not replace: if two parts give the same name, the first one stays.
    for (ApiOperation& operation : part()) by_name.emplace(operation.name, std::move(operation));
  }
  std::vector<ApiOperation> table;
  for (std::string_view name : kOrder) {
    auto found = by_name.find(name);
    if (found == by_name.end()) throw std::logic_error("the local API lacks " + std::string(name));
    // The entry is moved out of the map, so each name may stand in `kOrder` only once.
    table.push_back(std::move(found->second));
  }
  return table;
}

const ApiOperation* findByName(std::string_view name) {
  for (const ApiOperation& operation : apiOperations()) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

// Empty means absent, null or a blank string. Zero, false, `[]` and `{}` count as given, so an
// operation that needs a non-empty array has to check that itself. Parameters that are not an
// object make every key empty.
bool isEmptyValue(const Json& params, std::string_view key) {
  if (!params.is_object() || !params.contains(std::string(key))) return true;
  const Json& value = params[std::string(key)];
  return value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty());
}

// A program by id, by an id's beginning or by name, in the order the programs are listed.
std::string chosenProfile(const Repository& repo, const std::string& wanted) {
  // All three ways to match are tried on one program before the next, so the first listed match
  // wins: for "a1", an earlier program with id "a1f3" is taken before a later one named "a1".
  // `wanted` must not be empty, since every id starts with "".
  for (const Row& profile : listProfiles(repo)) {
    const std::string id = textOf(profile, "id");
    if (id == wanted || id.starts_with(wanted) || textOf(profile, "name") == wanted) return id;
  }
  throw ApiError(404, "профиля «" + wanted + "» нет");
}

std::string errorBody(const std::string& message) { return dumpJson(Json{{"error", message}}); }

// Method and full path must both match exactly: POST with "/api/v1/events" finds `record_events`,
// while GET on the same path finds nothing and ends as 404, not as a wrong-method answer.
const ApiOperation* routeOf(std::string_view method, std::string_view path) {
  for (const ApiOperation& operation : apiOperations()) {
    if (operation.method == method && std::string(kApiPrefix) + std::string(operation.path) == path) return &operation;
  }
  return nullptr;
}

}  // namespace

const std::vector<ApiOperation>& apiOperations() {
  // Initialisation of a local static is thread-safe, so simultaneous first requests build one
  // table. If `buildTable` throws, nothing is kept, and the next call tries again.
  static const std::vector<ApiOperation> table = buildTable();
  return table;
}

Json listApiOperations() {
  Json list = Json::array();
  for (const ApiOperation& operation : apiOperations()) {
    // Starting from an explicit object and array makes an operation without parameters show `{}`
    // and `[]` instead of null.
    Json params = Json::object();
    for (const ApiParam& param : operation.params) params[std::string(param.name)] = param.hint;
    Json required = Json::array();
    for (std::string_view name : operation.required) required.push_back(name);
    list.push_back({{"name", operation.name},
                    {"method", operation.method},
                    {"path", std::string(kApiPrefix) + std::string(operation.path)},
                    {"write", operation.write},
                    {"description", operation.description},
                    {"params", std::move(params)},
                    {"required", std::move(required)}});
  }
  return list;
}

ApiRun apiNotYet(std::string_view name) {
  // Only the view is captured, not the characters, so `name` must outlive the table, as a string
  // literal does. The throw happens when the operation is called: it still appears in the list and
  // answers 501.
  return [name](Repository&, const Json&, std::string_view) -> ApiResult {
    throw ApiError(501, "операция «" + std::string(name) + "» в этой версии ещё не работает");
  };
}

// The order matters: the name and the required parameters are checked before the program is
// switched, so those refusals leave the repository untouched.
ApiResult runApiOperation(Repository& repo, std::string_view name, const Json& params, std::string_view client,
                     const ApiHost& host) {
  const ApiOperation* operation = findByName(name);
  if (!operation) throw ApiError(404, "нет операции " + std::string(name));
  for (std::string_view required : operation->required) {
    if (isEmptyValue(params, required)) throw ApiError(400, "нужен параметр " + std::string(required));
  }
  const std::string before = repo.profileId();
  // `repo` belongs to the caller, so its program is put back by a destructor, which runs on a
  // normal return and on a throw alike. It is set up before the switch below, so a failed program
  // lookup is covered too.
  struct Restore {
    Repository& repo;
    std::string profile;
    ~Restore() { repo.context().profileId = profile; }
  } restore{repo, before};
  // A missing or blank `profile` keeps the current program; an unknown one gives 404 instead of
  // falling back to it.
  if (auto wanted = apiText(params, "profile"); wanted && !trim(*wanted).empty()) {
    repo.context().profileId = chosenProfile(repo, trim(*wanted));
  }
  // `hostRun` takes precedence when it is set, and it alone receives `host`.
  return operation->hostRun ? operation->hostRun(repo, params, client, host) : operation->run(repo, params, client);
}

bool apiAnswersAtOnce(const ApiRequest& request) {
  // Operations that wait on a model or the network keep their deadline on a worker.
  static constexpr std::string_view kWaiting[] = {"parse_pending", "web_search", "shop_search", "shop_parsers_update",
                                                  "report"};
  try {
    const ApiOperation* found = routeOf(request.method, parseApiTarget(request.target).path);
    // An operation is quick unless it is named in `kWaiting`, so a new one that waits on a model
    // or the network must be added there. A route missing from the table also counts as quick,
    // since looking it up is all the work there is.
    return !found || std::find(std::begin(kWaiting), std::end(kWaiting), found->name) == std::end(kWaiting);
  } catch (const std::exception&) {
    return true;  // an unreadable target is refused at once
  }
}

// The repository is taken by value, so what the operation changes in its context ends with the
// request.
ApiAnswer handleApiRequest(Repository repo, const ApiRequest& request, const ApiHost& host) {
  try {
    const ApiTarget target = parseApiTarget(request.target);
    // The list is answered before any routing and reads neither query nor body. The parser drops a
    // trailing "/", so "/api/v1/" works as well.
    if (request.method == "GET" && (target.path == kApiPrefix || target.path == "/")) {
      return {200, dumpJson(Json{{"operations", listApiOperations()}})};
    }
    const ApiOperation* found = routeOf(request.method, target.path);
    if (!found) throw ApiError(404, "нет маршрута " + request.method + " " + target.path);
    const Json params = apiParams(target, request.body);
    // The request's program and test mode stay in its own copy: the window's choice is not touched.
    repo.context().clientLabel = "API";
    // The "API" given here is the client label that the journal writes put before the person's
    // words in the chat. `body()` can be called only on a temporary, as it may move the text out.
    // The write mark goes along only with a success.
    return {200, runApiOperation(repo, found->name, params, "API", host).body(), found->write};
  } catch (const ApiError& error) {
    return {error.status(), errorBody(error.message())};
  } catch (const UserError& error) {
    return {400, errorBody(error.message())};
  } catch (const std::exception& error) {
    return {500, errorBody(error.what())};
  }
}

}  // namespace velun
