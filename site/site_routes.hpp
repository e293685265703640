#pragma once

#include <filesystem>
#include <vector>

#include "site/relay_service.hpp"
#include "site/site_server.hpp"

namespace velun::site {

/// Every service the site answers, one row each; `data_dir` holds what the operator publishes.
[[nodiscard]] std::vector<SiteRoute> siteRoutes(Relay& relay, SiteMetrics& metrics, const std::filesystem::path& data_dir);

}  // namespace velun::site
