/*
 * Keeps the window's last place as four separate settings and answers it as one object. Reading
 * trusts no stored text: a value outside the known lists falls back to its default, while saving
 * refuses such a value with an error. The zoom is not among the fields a save takes; it changes
 * only by steps. Both writers end by reading the place back, so the caller gets what a new start
 * would see.
 */
#include "core/app/page_place.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <iterator>
#include <string_view>

#include "core/app/rpc_args.hpp"
#include "core/common/errors.hpp"

namespace velun {
namespace {

constexpr std::string_view kViewKey = "page_view";
constexpr std::string_view kPeriodKey = "journal_period";
constexpr std::string_view kGroupKey = "journal_group";
constexpr std::string_view kZoomKey = "page_zoom";

// The report is left out: it is reached from a day or a record and means nothing without them.
constexpr std::array<std::string_view, 7> kViews = {"chat", "journal", "versions", "document",
                                                    "person", "profile", "settings"};
constexpr std::array<std::string_view, 5> kPeriods = {"day", "week", "month", "half", "year"};

// A chip's group is a type's group name; longer ones are not names the journal makes.
constexpr size_t kGroupChars = 200;

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& known, std::string_view value) {
  return std::find(known.begin(), known.end(), value) != known.end();
}

// Yields a member of kZoomSteps in every case, which stepPageZoom relies on when it looks the
// value up.
int storedZoom(const Repository& repo) {
  const std::string text = repo.getSetting(kZoomKey);
  int zoom = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), zoom);
  // The number must fill the whole text: "110px" parses as 110 but stops early, so it reads as
  // 100, and so does "105", which is whole but no step.
  const bool whole = failed == std::errc() && end == text.data() + text.size();
  if (!whole || std::find(std::begin(kZoomSteps), std::end(kZoomSteps), zoom) == std::end(kZoomSteps)) return kZoomDefault;
  return zoom;
}

}  // namespace

Json pagePlace(const Repository& repo) {
  std::string view = repo.getSetting(kViewKey);
  if (!oneOf(kViews, view)) view = "chat";
  std::string period = repo.getSetting(kPeriodKey);
  if (!oneOf(kPeriods, period)) period = "day";
  return {{"view", view}, {"journalPeriod", period}, {"journalGroup", repo.getSetting(kGroupKey)}, {"zoom", storedZoom(repo)}};
}

Json savePagePlace(Repository& repo, const Json& changes) {
  // Everything is checked before anything is stored, so a refused change leaves the place as it was.
  std::optional<std::string> view, period, group;
  if (hasArg(changes, "view")) {
    view = textArg(changes, "view");
    if (!oneOf(kViews, *view)) throw UserError("раздел «" + *view + "» не запоминается");
  }
  if (hasArg(changes, "journalPeriod")) {
    period = textArg(changes, "journalPeriod");
    if (!oneOf(kPeriods, *period)) throw UserError("нет такого периода журнала: «" + *period + "»");
  }
  if (hasArg(changes, "journalGroup")) {
    group = textArg(changes, "journalGroup");
    // size() counts bytes, so a name in two-byte Cyrillic letters reaches the limit after 100
    // letters.
    if (group->size() > kGroupChars) throw UserError("фильтр журнала слишком длинный");
  }
  if (view) repo.setSetting(kViewKey, *view);
  if (period) repo.setSetting(kPeriodKey, *period);
  if (group) repo.setSetting(kGroupKey, group->empty() ? std::nullopt : std::optional<std::string_view>(*group));
  return pagePlace(repo);
}

Json stepPageZoom(Repository& repo, int direction) {
  const int current = storedZoom(repo);
  // The search cannot miss, so the pointer may be read and moved without a check for the end.
  const auto* at = std::find(std::begin(kZoomSteps), std::end(kZoomSteps), current);
  int next = kZoomDefault;
  // Only the sign of the direction counts. From 100 a positive one gives 110; at 200 there is no
  // next step and 200 stays, as 80 does on the way down.
  if (direction > 0) next = at + 1 < std::end(kZoomSteps) ? *(at + 1) : current;
  if (direction < 0) next = at > std::begin(kZoomSteps) ? *(at - 1) : current;
  // A named string, because the view passed below points into it and must stay valid through the
  // call.
  const std::string text = std::to_string(next);
  repo.setSetting(kZoomKey, next == kZoomDefault ? std::nullopt : std::optional<std::string_view>(text));
  return pagePlace(repo);
}

}  // namespace velun
