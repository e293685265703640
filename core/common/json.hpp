#pragma once

#include <nlohmann/json.hpp>

namespace velun {

using Json = nlohmann::json;
// Where key order is part of a format (export files, wire objects).
using OrderedJson = nlohmann::ordered_json;

}  // namespace velun
