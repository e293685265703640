/*
 * Compares a streaming JSON writer with the project's JSON library, which serves as the reference.
 * Strings must match its output byte for byte, while numbers only have to parse back to the same
 * value. The writer is built up by chained calls that place commas and colons themselves, and
 * take() hands over the finished text.
 */
#include "core/common/json_text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/common/json_read.hpp"

namespace velun {
namespace {

// What is written straight must read back as the value, byte for byte as the JSON library writes it.
TEST(JsonText, WritesWhatTheJsonLibraryWrites) {
  // The explicit length of 13 carries the string past its NUL; without it construction would stop
  // there.
  const std::string strings[] = {"", "сахар 6,2", "кавычка \" и \\ слеш /", "строка\nвторая\tтаб\r\b\f",
                                 std::string("ноль\0байт", 13), "\x01\x1f", "emoji 🍎"};
  for (const std::string& text : strings) {
    JsonText out;
    out.string(text);
    EXPECT_EQ(out.take(), dumpJson(Json(text))) << text;
  }
  const double numbers[] = {6.0, 5.5, 0.1, -2.25, 1e21, 123456789012.0, 1e-7};
  for (double number : numbers) {
    JsonText out;
    out.number(number);
    EXPECT_EQ(parseJson(out.take()), Json(number)) << number;
  }
  JsonText whole;
  whole.number(6.0);
  EXPECT_EQ(whole.take(), "6.0") << "a real stays a real";
  JsonText none;
  // JSON has no notation for NaN or infinity, so both become null and the array keeps its length.
  none.beginArray().number(std::nan("")).number(std::numeric_limits<double>::infinity()).endArray();
  EXPECT_EQ(none.take(), "[null,null]");
}

TEST(JsonText, BrokenBytesAreReplacedAndNestingIsWellFormed) {
  JsonText broken;
  // FF and FE never occur in valid UTF-8.
  broken.string("ok \xff\xfe конец");
  EXPECT_EQ(broken.take(), dumpJson(Json(std::string("ok \xff\xfe конец"))));

  JsonText out;
  out.beginObject()
      .key("a")
      .beginArray()
      .integer(1)
      .beginObject()
      .key("b")
      .null()
      .key("c")
      .boolean(true)
      .endObject()
      .raw(R"({"x":[1,2]})")
      .endArray()
      .key("d")
      .value(Json{{"e", "ё"}})
      .key("f")
      .beginArray()
      .endArray()
      .endObject();
  EXPECT_EQ(out.take(), R"({"a":[1,{"b":null,"c":true},{"x":[1,2]}],"d":{"e":"ё"},"f":[]})");
}

}  // namespace
}  // namespace velun
