/*
 * Table tests for the text helpers: normalising and trimming, Russian number and plural
 * formatting, and identifiers. Input is UTF-8, so white space and lengths are judged by character
 * and not by byte.
 */
#include "core/common/text.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/common/ids.hpp"

namespace velun {
namespace {

TEST(NormalizeText, LowersYoAndCollapsesSpace) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {"  Гречка   ОТВАРНАЯ ", "гречка отварная"},
      {"Ёжик в\tтумане\n", "ежик в тумане"},
      {"МЁД", "мед"},
      {"Coca\u00a0Cola", "coca cola"},
      {"", ""},
      {"  \t ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeText(c.input), c.expected) << c.input;
  EXPECT_EQ(trim("\u00a0 каша  "), "каша");
  EXPECT_EQ(trim(" \xff каша\t"), "\xff каша");  // a stray byte inside stays as it was
  // The no-break space takes two bytes and U+3000 and U+2009 three, and each must go whole. A lone
  // lead byte D0 is not a space and stays.
  const struct {
    std::string input, expected;
  } ends[] = {
      {"каша\u00a0", "каша"},             {"\u3000каша \u3000 ", "каша"},  {"каша \xd0", "каша \xd0"},
      {"каша\xd0\xb0  ", "каша\xd0\xb0"}, {"\u00a0\u2009", ""},             {"", ""},
  };
  for (const auto& c : ends) EXPECT_EQ(trim(c.input), c.expected) << c.input;
}

TEST(FormatNumber, UsesDecimalCommaAndDashForMissing) {
  struct Case {
    double value;
    int decimals;
    const char* expected;
  };
  // Trailing zeros go, and -0.001 rounds to zero without keeping its sign. 12.25 is an exact tie
  // in binary and goes up to 12,3, where rounding half to even would give 12,2.
  const Case cases[] = {
      {6.7, 2, "6,7"},  {6.0, 2, "6"},     {5.555, 2, "5,56"}, {-0.001, 2, "0"},
      {12.25, 1, "12,3"}, {1234.5, 2, "1234,5"}, {-3.14159, 2, "-3,14"}, {0.1 + 0.2, 2, "0,3"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatNumber(c.value, c.decimals), c.expected) << c.value;
  EXPECT_EQ(formatNumber(std::optional<double>{}), "—");
  EXPECT_EQ(formatNumber(std::nan("")), "—");
  EXPECT_EQ(formatRubles(12.5), "12,50 ₽");
  // Sums keep both decimals even when they are zero, unlike plain numbers.
  EXPECT_EQ(formatRubles(0.004), "0,00 ₽");
}

TEST(PluralRu, ChoosesByLastDigits) {
  struct Case {
    long long n;
    const char* expected;
  };
  // The last two digits decide first: 11, 12, 14 and 111 take the third form, while 21 and 101 go
  // by their final 1.
  const Case cases[] = {{0, "записей"},  {1, "запись"},   {2, "записи"},  {4, "записи"},   {5, "записей"},
                        {11, "записей"}, {12, "записей"}, {14, "записей"}, {21, "запись"}, {22, "записи"},
                        {101, "запись"}, {111, "записей"}};
  for (const auto& c : cases) EXPECT_EQ(pluralRu(c.n, "запись", "записи", "записей"), c.expected) << c.n;
}

TEST(Ids, AreLowerCaseUuidsAndPrefixesAreChecked) {
  const std::string id = newId();
  ASSERT_EQ(id.size(), 36u);
  // Index 14 holds the version digit of a UUID; 4 means random.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(newId(), id);
  EXPECT_TRUE(isIdPrefix(id));
  EXPECT_TRUE(isIdPrefix("AB12"));
  // Three characters are too few and four are enough; upper case is accepted, and 37 characters
  // exceed a full id.
  EXPECT_FALSE(isIdPrefix("ab1"));
  EXPECT_FALSE(isIdPrefix("ab1%"));
  EXPECT_FALSE(isIdPrefix(id + "0"));
  EXPECT_EQ(utf8Prefix("сахар", 3), "сах");
  EXPECT_EQ(utf8Length("сахар"), 5u);
}

}  // namespace
}  // namespace velun
