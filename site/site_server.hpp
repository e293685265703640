#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/json_read.hpp"
#include "core/net/http_server.hpp"
#include "site/site_metrics.hpp"

namespace httplib {
struct Request;
}

namespace velun::site {

/// Largest request body. The largest row the app writes, a 15 MB attachment, is a ~28 MB blob; a
/// push carrying it must pass with room to spare.
inline constexpr size_t kMaxBodyBytes = 64 * 1024 * 1024;
static_assert(kMaxBodyBytes <= JsonLimits::kBytes, "a body the server takes must be readable as JSON");

/// How the site's server holds connections and bodies.
[[nodiscard]] ServerLimits siteServerLimits();

/// What a service answers: JSON unless it says otherwise.
struct SiteAnswer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json; charset=utf-8";
};

/// A service's handler. It refuses by throwing ApiError with a Russian message; anything else it
/// throws is answered 500 without its text.
using SiteHandler = std::function<SiteAnswer(const httplib::Request&)>;

/// One service of the site: the method and path it answers and, for services sharing a path, the
/// value of `?a=` that picks it ("" when the path alone names it).
struct SiteRoute {
  std::string service;
  std::string method;
  std::string path;
  std::string action;
  SiteHandler handler;
};

/// Serves the routes: every answer allows cross-origin calls (the app's page calls the relay with its
/// own headers), preflights get 204, and every refusal is {"error": "<Russian text>"}. Each answer of
/// a route is counted in `metrics` when given.
void serveRoutes(HttpServer& server, std::vector<SiteRoute> routes, SiteMetrics* metrics = nullptr);

/// `value` as a JSON answer.
[[nodiscard]] SiteAnswer jsonAnswer(const Json& value, int status = 200);

}  // namespace velun::site
