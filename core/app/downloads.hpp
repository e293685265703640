#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velun {

/// The user's Downloads folder: $VELUNOR_DOWNLOADS, else XDG_DOWNLOAD_DIR from user-dirs.dirs,
/// else ~/Downloads. Throws UserError "нет папки «Загрузки»: …" when there is no home.
[[nodiscard]] std::filesystem::path downloadsFolder();

/// The wished-for file name made safe: letters, digits, space, "-", "." and "_" stay, the rest
/// become "_"; spaces trimmed, leading dots dropped; "report.html" when nothing is left.
[[nodiscard]] std::string cleanFileName(std::string_view wished);

/// A report's file name from its title: «, » and " dropped, every run of anything but letters, digits,
/// space, ".", "_" and "-" made one space, trimmed, ".html" added.
[[nodiscard]] std::string reportFileName(std::string_view title);

/// Writes `content` to a new file in `folder` named after `wished`, numbering " (2)", " (3)", …
/// before the extension instead of overwriting. Yields the full path.
std::filesystem::path saveReportIn(const std::filesystem::path& folder, std::string_view wished,
                                   std::string_view content);

/// saveReportIn the Downloads folder.
std::filesystem::path saveReportFile(std::string_view wished, std::string_view content);

/// True for an existing path at or below the Downloads folder (links resolved).
[[nodiscard]] bool isInDownloads(const std::filesystem::path& path);

/// True for the link schemes the application hands to the system: http, https, mailto, tel.
[[nodiscard]] bool isAllowedExternalUrl(std::string_view url);

}  // namespace velun
