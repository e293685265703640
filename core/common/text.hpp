#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velun {

/// Trims ASCII and Unicode white space at both ends.
[[nodiscard]] std::string trim(std::string_view text);

/// As trim, as a view into the given text.
[[nodiscard]] std::string_view trimView(std::string_view text);

/// The parts of a list written as text ("a, b,, c"): split at `separator`, trimmed, empty ones dropped.
[[nodiscard]] std::vector<std::string> splitList(std::string_view text, char separator = ',');

/// The pieces in order with `separator` between each two.
[[nodiscard]] std::string joinText(const std::vector<std::string>& pieces, std::string_view separator);

/// Lower case (Latin and Cyrillic), "ё" as "е", runs of white space as one space, trimmed.
[[nodiscard]] std::string normalizeText(std::string_view text);

/// Runs of white space as one space, trimmed; letters unchanged.
[[nodiscard]] std::string collapseSpaces(std::string_view text);

/// Lower case of Latin and Cyrillic letters; other characters unchanged.
[[nodiscard]] std::string toLowerText(std::string_view text);

/// A number rounded to at most `decimals` places, trailing zeros dropped, with a decimal comma.
[[nodiscard]] std::string formatNumber(double value, int decimals = 2);

/// As formatNumber, with "—" for a missing value.
[[nodiscard]] std::string formatNumber(std::optional<double> value, int decimals = 2);

/// Rubles with two decimals and the sign: "12,50 ₽".
[[nodiscard]] std::string formatRubles(double value);

/// The Russian plural form for n: one (1, 21), few (2–4, 22–24) or many (5–20, 0).
[[nodiscard]] std::string_view pluralRu(long long n, std::string_view one, std::string_view few, std::string_view many);

/// Number of Unicode code points in UTF-8 text.
[[nodiscard]] size_t utf8Length(std::string_view text);

/// Whether the bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
[[nodiscard]] bool isValidUtf8(std::string_view text);

/// The first `count` code points of UTF-8 text.
[[nodiscard]] std::string utf8Prefix(std::string_view text, size_t count);

/// The text when it has at most `longest` code points, else its first `keep` and "…".
[[nodiscard]] std::string cutText(std::string_view text, size_t longest, size_t keep);

/// UTF-8 text as code points (malformed bytes pass through as themselves), and back.
/// Whether a code point is white space: ASCII spaces and controls 9–13, no-break and the other Unicode spaces.
[[nodiscard]] bool isSpaceCodePoint(char32_t code_point);
[[nodiscard]] std::u32string toCodePoints(std::string_view text);
[[nodiscard]] std::string fromCodePoints(std::u32string_view code_points);

}  // namespace velun
