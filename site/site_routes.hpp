#pragma once

#include <vector>

#include "site/relay_service.hpp"
#include "site/site_server.hpp"

namespace velun::site {

/// Every service the site answers, one row each.
[[nodiscard]] std::vector<SiteRoute> siteRoutes(Relay& relay);

}  // namespace velun::site
