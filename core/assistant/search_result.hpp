#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/common/clock.hpp"
#include "core/common/json.hpp"

namespace velun {

/// What a web search answered, ready to be written for the model.
struct SearchAnswer {
  std::string query;                 // as searched, the city included
  std::string text;                  // the model's answer
  std::vector<std::string> sources;  // addresses the search returned or the answer cited
};

/// The text the model gets: the head with the date, exact findings apart from near ones, each with
/// its stock, price, address, hours, phone, a confirmed source or a warning, and a route link; the
/// plain answer when it held no list. `person` brings the city and travel code of route links.
/// `findings` is set to the number of findings (or of sources when there was no list).
[[nodiscard]] std::string formatSearchResult(const SearchAnswer& answer, const Json& person, TimePoint now,
                                             size_t& findings);

/// The form two addresses are compared in: no scheme, no leading "www.", no query or fragment, no
/// trailing slashes, lower case.
[[nodiscard]] std::string normalizedUrl(std::string_view url);

}  // namespace velun
