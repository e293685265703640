#pragma once

#include <string>
#include <string_view>

#include "core/net/http_client.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// −1, 0 or 1: the first three numeric parts ("v" dropped, split at ".", "+", "-"; not a number → 0).
[[nodiscard]] int compareVersions(std::string_view a, std::string_view b);

/// The site's release description (`store_url` + "/api/velunor/release"). Throws UserError with the
/// site's message, "Сайт ответил N" or "Сайт не отвечает (…): …".
[[nodiscard]] Json fetchReleaseInfo(const Repository& repo, const HttpClient& http);

/// The banner's offer for this computer, or null: a newer version, not postponed unless mandatory.
/// The download address comes from the `linux` entry, and only when it is http(s).
[[nodiscard]] Json updateOffer(const Json& description, std::string_view current, std::string_view postponed);

/// Asks the site at most every 30 minutes unless forced or at start; remembers the answer or the error.
/// A forced check throws its failure and ignores a postponed version; a failed check at start still
/// offers the stored answer while it is under 30 minutes old.
[[nodiscard]] Json checkForUpdate(Repository& repo, const HttpClient& http, bool force, bool startup);

/// This device's version in the shared `device:` row, once per version and UTC day. True when written.
bool reportDeviceVersion(Repository& repo);

/// How this device is named in the versions list.
[[nodiscard]] std::string deviceLabel();

/// The devices of the group with a reported version, this one first (`me`), then the newest reports.
[[nodiscard]] Json deviceVersions(const Repository& repo);

/// The newest version the site named in its last answer; empty before any answer.
[[nodiscard]] std::string knownVersion(const Repository& repo);

/// The About tab's {kind, text, at?}: "error", "newer", "latest" or "never".
[[nodiscard]] Json updateStatusLine(const Repository& repo);

/// The running version.
[[nodiscard]] std::string currentVersion();

}  // namespace velun
