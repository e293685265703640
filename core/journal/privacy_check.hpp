#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/repository.hpp"

namespace velun {

/// The part of an export that lists the person's medicines; it stays out of the file unless ticked.
inline constexpr std::string_view MEDICINES_PART = "items:med";

/// A word that would tell a stranger something about the person, and why.
struct PrivacyTerm {
  std::string term;
  std::string why;
};

/// The person's sensitive words: medicine names and aliases of the program, city, district, places,
/// addresses, devices and their models; texts under 3 letters and repeats (ignoring case) left out.
[[nodiscard]] std::vector<PrivacyTerm> privacyTerms(const Repository& repo);

/// The parts of an export a person may want to withhold, in file order, each {key, label, text, hits, personal};
/// a hit is {what, why, around}.
[[nodiscard]] OrderedJson exportParts(const OrderedJson& exported, const std::vector<PrivacyTerm>& terms);

/// A copy of the export without the parts of those keys.
[[nodiscard]] OrderedJson withholdParts(const OrderedJson& exported, const std::set<std::string>& keys);

/// Short lines saying what the file holds.
[[nodiscard]] std::vector<std::string> exportSummary(const OrderedJson& exported);

}  // namespace velun
