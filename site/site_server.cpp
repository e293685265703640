/*
 * Puts a table of routes behind the HTTP server and turns refusals into JSON errors. GET and POST
 * requests go through one dispatcher, which matches path and action, then method, and runs the
 * handler under a timer. Refusals by the dispatcher or the server library belong to no route and
 * are not counted in the metrics.
 */
#include "site/site_server.hpp"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>

#include "core/common/errors.hpp"

namespace velun::site {
namespace {

// Every header a service reads from a page on another origin must be listed, or the browser stops
// the request at the preflight.
constexpr const char* kAllowedHeaders = "Content-Type, X-Group, X-Device, X-Ts, X-Sig, X-Auth-Key";
constexpr const char* kJson = "application/json; charset=utf-8";

// The message goes through the JSON writer, so quotes in text echoed from a request come out
// escaped.
void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(dumpJson(Json{{"error", message}}), kJson);
}

// Answers the server library makes itself (an oversized body, an unknown method) come without a body.
std::string libraryErrorText(int status) {
  switch (status) {
    case 413: return "запрос больше " + std::to_string(kMaxBodyBytes / (1024 * 1024)) + " МБ";
    case 414: return "адрес запроса слишком длинный";
    case 404: return "нет такой службы";
    case 400: return "запрос не разобран";
    default: return "запрос не выполнен (код " + std::to_string(status) + ")";
  }
}

// Distinct methods in order of first appearance, with OPTIONS last: POST, POST, GET gives "POST,
// GET, OPTIONS".
std::string allowedMethods(const std::vector<SiteRoute>& routes) {
  std::vector<std::string> methods;
  for (const auto& route : routes) {
    if (std::find(methods.begin(), methods.end(), route.method) == methods.end()) methods.push_back(route.method);
  }
  std::string joined;
  for (const auto& method : methods) joined += method + ", ";
  return joined + "OPTIONS";
}

void answer(const SiteRoute& route, const httplib::Request& req, httplib::Response& res, SiteMetrics* metrics) {
  const auto started = std::chrono::steady_clock::now();
  try {
    SiteAnswer reply = route.handler(req);
    res.status = reply.status;
    // Moved, not copied, because a page of blobs can run to megabytes. Assigning the body directly
    // means that the content type has to be set separately.
    res.body = std::move(reply.body);
    res.set_header("Content-Type", reply.contentType);
  } catch (const ApiError& error) {
    sendError(res, error.status(), error.what());
  } catch (const std::exception& error) {
    // The operator's terminal gets the cause; the caller only learns to try again.
    std::cerr << "velunor-site: " << route.service << ": " << error.what() << std::endl;
    sendError(res, 500, "сервер не смог выполнить запрос, попробуйте позже");
  }
  // Reached after a refusal or a failure caught above as well as after success, so those are
  // counted under the status they were answered with. The steady clock keeps changes of the system
  // time out of the measurement.
  if (metrics) metrics->request(route.service, res.status, std::chrono::steady_clock::now() - started);
}

}  // namespace

ServerLimits siteServerLimits() {
  ServerLimits limits;
  limits.maxBodyBytes = kMaxBodyBytes;
  return limits;
}

SiteAnswer jsonAnswer(const Json& value, int status) { return {status, dumpJson(value)}; }

void serveRoutes(HttpServer& server, std::vector<SiteRoute> routes, SiteMetrics* metrics) {
  // The handlers registered below outlive this call, so they share ownership of the table; being
  // const, it can be read by concurrent requests without a lock. `metrics` stays a bare pointer
  // and must live as long as the server serves.
  auto table = std::make_shared<const std::vector<SiteRoute>>(std::move(routes));
  httplib::Server& http = server.routes();

  http.set_default_headers({{"Access-Control-Allow-Origin", "*"},
                            {"Access-Control-Allow-Methods", allowedMethods(*table)},
                            {"Access-Control-Allow-Headers", kAllowedHeaders},
                            {"Access-Control-Max-Age", "600"},
                            {"Cache-Control", "no-store"}});

  http.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    // A filled body is a refusal already worded by a handler or the dispatcher, and it must not be
    // overwritten.
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    sendError(res, res.status, libraryErrorText(res.status));
    return httplib::Server::HandlerResponse::Handled;
  }));

  const auto dispatch = [table, metrics](const httplib::Request& req, httplib::Response& res) {
    // A missing `a` reads as "", the action of rows named by their path alone. So "/health?a=x"
    // matches no row and gets 404.
    const std::string action = req.get_param_value("a");
    bool path_known = false;
    for (const auto& route : *table) {
      if (route.path != req.path || route.action != action) continue;
      if (route.method == req.method) return answer(route, req, res, metrics);
      // The search goes on, as a later row may take this method. If none does, the flag separates
      // 405 from 404: GET "/?a=push" is 405, POST "/?a=other" is 404.
      path_known = true;
    }
    if (path_known) return sendError(res, 405, "эта служба не принимает запросы " + req.method);
    sendError(res, 404, action.empty() ? "нет такой службы" : "нет такого действия: ?a=" + action.substr(0, 40));
  };
  http.Get(".*", dispatch);
  http.Post(".*", dispatch);
  // A preflight needs only the default headers, so the answer is the same for any path, known or
  // not.
  http.Options(".*", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
}

}  // namespace velun::site
