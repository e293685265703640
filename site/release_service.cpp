#include "site/release_service.hpp"

#include <fstream>

namespace velun::site {
namespace {

// A release description is a few lines; anything far larger is not one.
constexpr size_t kMostBytes = 256 * 1024;

SiteAnswer refusal(const std::string& message) {
  return jsonAnswer(Json{{"success", false}, {"message", message}, {"data", nullptr}}, 503);
}

Json described(std::string_view text) { return parseJsonOr(text, Json()); }

}  // namespace

std::optional<std::string> releaseProblem(std::string_view text) {
  if (text.size() > kMostBytes) return "описание выпуска слишком большое";
  const Json data = described(text);
  if (!data.is_object() || !data.contains("version") || !data["version"].is_string()) {
    return "описание выпуска не читается: нужен объект JSON с полем version";
  }
  return std::nullopt;
}

std::optional<std::string> releaseFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  // One byte past the bound is enough to tell the file is too large.
  std::string text(kMostBytes + 1, '\0');
  file.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(file.gcount()));
  return text;
}

SiteAnswer releaseAnswer(const std::optional<std::string>& text) {
  if (!text) return refusal("описание выпуска не опубликовано");
  if (auto problem = releaseProblem(*text)) return refusal(*problem);
  return jsonAnswer(Json{{"success", true}, {"message", ""}, {"data", described(*text)}});
}

}  // namespace velun::site
