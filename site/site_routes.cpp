/*
 * Builds the table that ties a method, a path and a `?a=` value to the call that answers them. The
 * handlers hold the relay and the metrics by reference, so both must outlive the returned routes;
 * the release source is moved in and belongs to its handler.
 */
#include "site/site_routes.hpp"

#include <utility>

namespace velun::site {

std::vector<SiteRoute> siteRoutes(Relay& relay, SiteMetrics& metrics, ReleaseSource release) {
  return {
      {"relay.push", "POST", "/", "push", [&relay](const httplib::Request& req) { return relay.push(req); }},
      {"relay.pull", "POST", "/", "pull", [&relay](const httplib::Request& req) { return relay.pull(req); }},
      {"health", "GET", "/health", "", [&relay](const httplib::Request&) { return relay.health(); }},
      {"metrics", "GET", "/metrics", "",
       [&metrics](const httplib::Request&) {
         return SiteAnswer{200, metrics.text(), "text/plain; version=0.0.4; charset=utf-8"};
       }},
      {"release", "GET", "/api/velunor/release", "", [release = std::move(release)](const httplib::Request&) { return releaseAnswer(release()); }},
  };
}

}  // namespace velun::site
