#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "site/site_server.hpp"

namespace velun::site {

/// Where the site finds the release description: its text, or nothing while none is published. Read on
/// every request, so a newly published one is answered at once.
using ReleaseSource = std::function<std::optional<std::string>()>;

/// What is wrong with `text` as a release description (a JSON object with a text `version`, a few
/// kilobytes), in Russian; nothing when it will do.
[[nodiscard]] std::optional<std::string> releaseProblem(std::string_view text);

/// The text of a release description file (past the size bound only as far as it takes to tell);
/// nothing when it cannot be read. The data folder keeps it as `release.json`.
[[nodiscard]] std::optional<std::string> releaseFile(const std::filesystem::path& file);

/// The newest release as the applications ask for it: the envelope {success, message, data}.
[[nodiscard]] SiteAnswer releaseAnswer(const std::optional<std::string>& text);

}  // namespace velun::site
