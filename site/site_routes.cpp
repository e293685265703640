#include "site/site_routes.hpp"

namespace velun::site {

std::vector<SiteRoute> siteRoutes(Relay& relay) {
  return {
      {"relay.push", "POST", "/", "push", [&relay](const httplib::Request& req) { return relay.push(req); }},
      {"relay.pull", "POST", "/", "pull", [&relay](const httplib::Request& req) { return relay.pull(req); }},
  };
}

}  // namespace velun::site
