#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velun {

/// One file of the built page, stored gzip-compressed inside the executable.
struct UiAsset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view mime;
  const unsigned char* gzip;
  size_t gzipSize;
  size_t size;
};

/// Every file of the built page.
[[nodiscard]] const std::vector<UiAsset>& uiAssets();

/// The asset for a request path: the path itself, then with ".html", then "/index.html" below it,
/// and finally "/index.html", so the page owns every path.
[[nodiscard]] const UiAsset& findUiAsset(std::string_view path);

/// The asset's bytes, decompressed.
[[nodiscard]] std::string inflateAsset(const UiAsset& asset);

}  // namespace velun
