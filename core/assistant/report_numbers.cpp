/*
 * Finds figures in a comment that its data does not contain. Numbers from the payload, including
 * those inside its strings, are gathered as tenths in one set; the comment's figures are then
 * extracted, reduced to tenths and looked up there.
 */
#include "core/assistant/report_numbers.hpp"

#include <algorithm>
#include <cmath>
#include <regex>
#include <unordered_set>

namespace velun {
namespace {

// A number kept as tenths, so 2.4 and "2,4" meet exactly.
long long tenths(double value) { return std::llround(value * 10); }

double numberOfText(std::string text) {
  std::replace(text.begin(), text.end(), ',', '.');
  return std::strtod(text.c_str(), nullptr);
}

// A value may be quoted to one decimal or as a whole number: 7.46 adds 75 and 70, so both 7.5 and
// 7 are accepted.
void addNumber(std::unordered_set<long long>& known, double value) {
  if (!std::isfinite(value)) return;
  known.insert(tenths(value));
  known.insert(std::llround(value) * 10);
}

void addWrittenNumbers(std::unordered_set<long long>& known, const std::string& text) {
  static const std::regex kNumber(R"(\d+(?:[.,]\d+)?)");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kNumber); it != std::sregex_iterator(); ++it) {
    const double value = numberOfText(it->str());
    // A number written in a string counts only to its tenth, without the whole-number form: "6,7"
    // adds 67 but not 70.
    if (std::isfinite(value)) known.insert(tenths(value));
  }
}

void collect(std::unordered_set<long long>& known, const Json& value) {
  if (value.is_number()) {
    addNumber(known, value.get<double>());
  } else if (value.is_string()) {
    addWrittenNumbers(known, value.get<std::string>());
  } else if (value.is_structured()) {
    // Iterating an object yields its values, so numbers in key names are not collected.
    for (const Json& each : value) collect(known, each);
  }
}

}  // namespace

std::vector<std::string> unknownNumbers(std::string_view comment, const Json& payload) {
  // These are tenths too: 1, 2, 3 and 10 are accepted whatever the payload holds.
  std::unordered_set<long long> known = {10, 20, 30, 100};
  collect(known, payload);

  // Clock times and dates are blanked first: "10:30" and "05.03.2025" are not figures.
  std::string text(comment);
  static const std::regex kTime(R"(\b\d{1,2}:\d{2}\b)");
  static const std::regex kDate(R"(\b\d{1,2}\.\d{2}(?:\.(?:\d{4}|\d{2}))?\b)");
  text = std::regex_replace(text, kTime, " ");
  text = std::regex_replace(text, kDate, " ");

  static const std::regex kSigned("(?:\\+|-|\xE2\x88\x92)?\\d+(?:[.,]\\d+)?");
  std::vector<std::string> unknown;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kSigned); it != std::sregex_iterator(); ++it) {
    const std::string written = it->str();
    std::string digits = written;
    // The minus sign U+2212 takes three bytes in UTF-8.
    if (digits.starts_with("\xE2\x88\x92")) digits.erase(0, 3);
    else if (digits.starts_with('+') || digits.starts_with('-')) digits.erase(0, 1);
    const long long value = tenths(numberOfText(digits));
    // Signs are ignored, so "1,2" matches a payload value of -1.2.
    if (known.contains(value) || known.contains(-value)) continue;
    if (std::find(unknown.begin(), unknown.end(), written) == unknown.end()) unknown.push_back(written);
  }
  return unknown;
}

}  // namespace velun
