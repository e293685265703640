#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

/// Writes JSON text straight into a string, for long answers that would otherwise be built as trees of many
/// small objects first. Keys are written in the order the caller gives them; strings are escaped as the
/// JSON library escapes them, bytes that are not UTF-8 becoming U+FFFD.
class JsonText {
 public:
  JsonText& beginObject() { return open('{'); }
  JsonText& endObject() { return close('}'); }
  JsonText& beginArray() { return open('['); }
  JsonText& endArray() { return close(']'); }
  /// A member's name; the next call writes its value.
  JsonText& key(std::string_view name);
  JsonText& string(std::string_view text);
  /// Integral numbers without a fraction, others in their shortest exact form; NaN and infinities as null.
  JsonText& number(double value);
  JsonText& integer(int64_t value);
  JsonText& boolean(bool value);
  JsonText& null();
  /// A value that is JSON text already (checked by the caller).
  JsonText& raw(std::string_view json);
  JsonText& value(const Json& value);

  /// Room for a text about this long, when the caller knows it, so a long answer grows once.
  JsonText& reserve(size_t bytes) {
    out_.reserve(bytes);
    return *this;
  }

  [[nodiscard]] std::string take() { return std::move(out_); }

 private:
  void separate();
  JsonText& open(char bracket);
  JsonText& close(char bracket);

  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

}  // namespace velun
