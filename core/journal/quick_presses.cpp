#include "core/journal/quick_presses.hpp"

#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace {

constexpr const char* kKey = "quick_presses";

}  // namespace

Json pressOnce(Repository& repo, std::string_view press_id, const std::function<Json()>& press) {
  if (trim(press_id).empty()) throw UserError("у нажатия нет id");
  // Looking up and writing under one hold of the writer: a repeat on another thread waits here and
  // then finds the first press instead of writing a second dose.
  return repo.db().transaction([&]() -> Json {
    Json kept = parseJsonOr(repo.getSetting(kKey), Json::array());
    if (!kept.is_array()) kept = Json::array();
    for (const Json& entry : kept) {
      if (entry.is_object() && entry.value("press", "") == press_id && entry.contains("answer")) return entry["answer"];
    }
    Json answer = press();
    kept.push_back({{"press", press_id}, {"answer", answer}});
    if (kept.size() > kQuickPressesKept) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kQuickPressesKept));
    repo.setSetting(kKey, kept.dump());
    return answer;
  });
}

}  // namespace velun
