#pragma once

#include <vector>

#include "site/relay_service.hpp"
#include "site/release_service.hpp"
#include "site/site_server.hpp"

namespace velun::site {

/// Every service the site answers, one row each; `release` is where the published description is kept.
[[nodiscard]] std::vector<SiteRoute> siteRoutes(Relay& relay, SiteMetrics& metrics, ReleaseSource release);

}  // namespace velun::site
