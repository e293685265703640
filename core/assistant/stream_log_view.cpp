/*
 * Shapes the newest rows of the stream log into short lines for display. streamLogView takes them
 * from listStreamLog, already newest first, and builds one object per row with the small helpers
 * above it. Optional keys are set only when there is something to show, and `marked` is worked out
 * from their presence.
 */
#include "core/assistant/stream_log_view.hpp"

#include <cstdio>

#include "core/assistant/stream_log.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"
#include "core/journal/type_rows.hpp"

namespace velun {
namespace {

constexpr int kShownRows = 30;
constexpr size_t kReplyShown = 120;

// Keeps what follows the last slash: "vendor/model-a" becomes "model-a".
std::string modelName(const std::string& model) {
  const auto slash = model.rfind('/');
  return slash == std::string::npos ? model : model.substr(slash + 1);
}

std::string toolsLine(const Json& stored) {
  // The log stores tool calls as JSON text, so they are parsed back here; a row without them gives
  // an empty line.
  const Json calls = stored.is_string() ? parseJson(stored.get<std::string>()) : Json();
  if (!calls.is_array() || calls.empty()) return "";
  std::string line = "→ ";
  for (size_t i = 0; i < calls.size(); ++i) {
    const Json& call = calls[i];
    if (i) line += ", ";
    line += call.value("name", "");
    if (call.value("fromText", false)) line += " (текстом)";
    // A parseError that is absent or null means the arguments were readable.
    if (call.contains("parseError") && !call["parseError"].is_null()) line += " (JSON сломан)";
  }
  return line;
}

std::string seconds(long long ms) {
  char text[32];
  // One decimal place, so 1340 ms shows as "1,3". The buffer is large enough for any long long.
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  std::string shown = text;
  for (char& c : shown) c = c == '.' ? ',' : c;
  return shown;
}

}  // namespace

Json streamLogView(const Repository& repo) {
  Json rows = Json::array();
  for (const auto& row : listStreamLog(repo, kShownRows)) {
    const std::string at = textOf(row, "at");  // 2025-03-05T09:00:00.000+03:00
    const long long ms = row["ms"].is_number() ? row["ms"].get<long long>() : 0;
    Json shown = {{"id", row["id"]},
                  {"head", at.substr(5, 5) + " " + at.substr(11, 5) + " · р" + std::to_string(row["round"].is_number() ? row["round"].get<long long>() : 0)},
                  {"meta", modelName(textOf(row, "model")) + " · " + (textOf(row, "finish").empty() ? "—" : textOf(row, "finish")) +
                               " · " + seconds(ms) + " с"}};
    // Quoted on round 0 only, so a message with several rounds shows its text once.
    if (row["round"] == 0 && !textOf(row, "message_text").empty()) {
      shown["reply"] = "«" + utf8Prefix(textOf(row, "message_text"), kReplyShown) + "»";
    }
    if (const std::string tools = toolsLine(row["tool_calls"]); !tools.empty()) shown["tools"] = tools;
    if (!textOf(row, "note").empty()) shown["note"] = row["note"];
    if (!textOf(row, "error").empty()) shown["error"] = row["error"];
    // Must stay after the note and the error are set, since it looks for their keys.
    shown["marked"] = shown.contains("note") || shown.contains("error");
    rows.push_back(std::move(shown));
  }
  return rows;
}

}  // namespace velun
