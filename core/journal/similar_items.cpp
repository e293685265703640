/*
 * Finds items of one type whose name or alias resembles a typed text. similarItems scores what
 * itemsOfType returns, drops the zeros, sorts and cuts to the limit. similarityScore tries plain
 * containment first and falls back to counting shared word beginnings, which lets other endings
 * and another word order still match.
 */
#include "core/journal/similar_items.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "core/common/text.hpp"
#include "core/journal/items.hpp"

namespace velun {
namespace {

// Knows lower-case letters only, so the text must be lower-cased before it is split into words.
bool isWordChar(char32_t cp) {
  return (cp >= U'a' && cp <= U'z') || (cp >= U'0' && cp <= U'9') || (cp >= U'а' && cp <= U'я');
}

// Four-letter beginnings of the words of at least four letters; "ё" reads as "е".
std::vector<std::u32string> wordPrefixes(std::string_view lower_text) {
  std::vector<std::u32string> prefixes;
  std::u32string word;
  auto flush = [&] {
    if (word.size() >= 4) prefixes.push_back(word.substr(0, 4));
    word.clear();
  };
  for (char32_t cp : toCodePoints(lower_text)) {
    // "ё" lies outside the range а–я and would otherwise cut a word in two.
    if (cp == U'ё') cp = U'е';
    if (isWordChar(cp)) {
      word.push_back(cp);
    } else {
      flush();
    }
  }
  // The last word has no separator after it, so it is flushed here.
  flush();
  return prefixes;
}

std::vector<std::string> candidateNames(const Json& item) {
  std::vector<std::string> names;
  if (item.contains("name") && item["name"].is_string()) names.push_back(toLowerText(item["name"].get<std::string>()));
  if (item.contains("aliases") && item["aliases"].is_array()) {
    for (const Json& alias : item["aliases"]) {
      if (alias.is_string()) names.push_back(toLowerText(alias.get<std::string>()));
    }
  }
  return names;
}

}  // namespace

int similarityScore(const Json& item, std::string_view query_in) {
  const std::string query = toLowerText(trim(query_in));
  if (query.empty()) return 0;  // an empty query is contained in every name and says nothing
  const std::vector<std::string> names = candidateNames(item);
  for (const std::string& name : names) {
    if (name.find(query) != std::string::npos) return 10;
    // The length limit keeps a name of up to three letters, or an empty one, from matching any
    // longer query that happens to contain it.
    if (utf8Length(name) > 3 && query.find(name) != std::string::npos) return 10;
  }
  const auto query_prefixes = wordPrefixes(query);
  // A set, so a word repeated in the query does not raise the score.
  const std::set<std::u32string> wanted(query_prefixes.begin(), query_prefixes.end());
  int best = 0;
  for (const std::string& name : names) {
    int shared = 0;
    // Query "гречка с маслом" gives "греч" and "масл"; the name "гречневая каша с маслом" gives
    // "греч", "каша" and "масл", so it scores 2.
    for (const auto& prefix : wordPrefixes(name)) shared += wanted.count(prefix) ? 1 : 0;
    best = std::max(best, shared);
  }
  return best;
}

Rows similarItems(const Repository& repo, std::string_view type_id, std::string_view query,
                  const SimilarOptions& options) {
  Rows ranked;
  for (Row& item : itemsOfType(repo, type_id)) {
    if (!options.except_id.empty() && item["id"] == options.except_id) continue;
    const int score = similarityScore(item, query);
    if (score == 0) continue;
    item["score"] = score;
    ranked.push_back(std::move(item));
  }
  // The sort is stable: items equal in both score and uses stay in the order itemsOfType gave
  // them.
  std::stable_sort(ranked.begin(), ranked.end(), [](const Row& a, const Row& b) {
    if (a["score"] != b["score"]) return a["score"].get<int>() > b["score"].get<int>();
    return a["uses"].get<long long>() > b["uses"].get<long long>();
  });
  if (ranked.size() > options.limit) ranked.resize(options.limit);
  return ranked;
}

}  // namespace velun
