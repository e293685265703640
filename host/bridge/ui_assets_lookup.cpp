/*
 * Finds embedded page files by request path and unpacks the gzip-compressed ones in memory.
 */
#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "host/bridge/ui_assets.hpp"

namespace velun {
namespace {

const UiAsset* lookup(std::string_view path) {
  const auto& assets = uiAssets();
  auto found = std::find_if(assets.begin(), assets.end(), [&](const UiAsset& asset) { return asset.path == path; });
  return found == assets.end() ? nullptr : &*found;
}

}  // namespace

const UiAsset& findUiAsset(std::string_view path) {
  const std::string base(path);
  // "/about" tries "/about", "/about.html" and "/about/index.html"; a path already ending in "/"
  // gets no second slash.
  for (const std::string& candidate : {base, base + ".html", (base.ends_with("/") ? base : base + "/") + "index.html"}) {
    if (const UiAsset* asset = lookup(candidate)) return *asset;
  }
  const UiAsset* index = lookup("/index.html");
  if (!index) throw std::logic_error("в сборке нет index.html");
  return *index;
}

std::string inflateAsset(const UiAsset& asset) {
  if (!asset.gzipped) return {reinterpret_cast<const char*>(asset.data), asset.dataSize};
  std::string out(asset.size, '\0');
  z_stream stream{};
  // 15 is the largest window size, and adding 16 makes zlib expect a gzip header and trailer.
  inflateInit2(&stream, 15 + 16);
  stream.next_in = const_cast<Bytef*>(asset.data);
  stream.avail_in = static_cast<uInt>(asset.dataSize);
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  // One call must finish the whole stream, so asset.size has to cover the unpacked length;
  // truncated data or too small a buffer ends in the exception below.
  const int code = inflate(&stream, Z_FINISH);
  inflateEnd(&stream);
  if (code != Z_STREAM_END) throw std::runtime_error("повреждённый файл интерфейса");
  return out;
}

}  // namespace velun
