#include "site/release_service.hpp"

#include <fstream>
#include <sstream>

namespace velun::site {
namespace {

// A release description is a few lines; anything far larger is not one.
constexpr std::streamsize kMostBytes = 256 * 1024;

SiteAnswer refusal(const std::string& message) {
  return jsonAnswer(Json{{"success", false}, {"message", message}, {"data", nullptr}}, 503);
}

}  // namespace

SiteAnswer releaseAnswer(const std::filesystem::path& data_dir) {
  if (data_dir.empty()) return refusal("описание выпуска не опубликовано");
  std::ifstream file(data_dir / "release.json", std::ios::binary);
  if (!file) return refusal("описание выпуска не опубликовано");
  std::string text(static_cast<size_t>(kMostBytes) + 1, '\0');
  file.read(text.data(), kMostBytes + 1);
  text.resize(static_cast<size_t>(file.gcount()));
  if (text.size() > static_cast<size_t>(kMostBytes)) return refusal("описание выпуска слишком большое");
  const Json data = parseJsonOr(text, Json());
  if (!data.is_object() || !data.contains("version") || !data["version"].is_string()) {
    return refusal("описание выпуска не читается: нужен объект JSON с полем version");
  }
  return jsonAnswer(Json{{"success", true}, {"message", ""}, {"data", data}});
}

}  // namespace velun::site
