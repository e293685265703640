#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velun {

/// One file of the built page, stored inside the executable gzip-compressed, or plain where gzip
/// would not pay.
struct UiAsset {
  std::string_view path;  // "/index.html", "/assets/…"
  std::string_view mime;
  const unsigned char* data;
  size_t dataSize;
  size_t size;
  bool gzipped;
};

/// Every file of the built page.
[[nodiscard]] const std::vector<UiAsset>& uiAssets();

/// The asset for a request path: the path itself, then with ".html", then "/index.html" below it,
/// and finally "/index.html", so the page owns every path.
[[nodiscard]] const UiAsset& findUiAsset(std::string_view path);

/// The asset's bytes as the page reads them.
[[nodiscard]] std::string inflateAsset(const UiAsset& asset);

}  // namespace velun
