#pragma once

#include <filesystem>

#include "site/site_server.hpp"

namespace velun::site {

/// The newest release as the applications ask for it: the envelope {success, message, data} with the
/// description the operator keeps in `release.json` of the data folder, read on every request.
[[nodiscard]] SiteAnswer releaseAnswer(const std::filesystem::path& data_dir);

}  // namespace velun::site
