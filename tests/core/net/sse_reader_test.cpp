/*
 * Feeds text to the line splitter and the event reader in awkward pieces and checks that lines and
 * events come out whole. Both keep unfinished input between feed() calls, and finish() has to
 * follow the last one to hand over what remains.
 */
#include "core/net/sse_reader.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace velun {
namespace {

// Lines are copied into strings, so they do not depend on how long the view given to the callback
// stays valid.
std::vector<std::string> linesOf(const std::vector<std::string>& chunks) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (const auto& chunk : chunks) splitter.feed(chunk, keep);
  splitter.finish(keep);
  return lines;
}

TEST(LineSplitter, JoinsLinesCutAcrossChunks) {
  struct Case {
    const char* what;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"whole lines", {"a\nb\n"}, {"a", "b"}},
      {"a line cut in three", {"da", "ta: {\"x\"", ":1}\n"}, {"data: {\"x\":1}"}},
      {"CRLF, the CR in its own chunk", {"a\r", "\nb\r\n"}, {"a", "b"}},
      {"blank lines kept for the caller", {"a\n\nb\n"}, {"a", "", "b"}},
      {"an unfinished last line", {"a\nb"}, {"a", "b"}},
      // A two-byte letter cut between chunks comes back whole.
      {"UTF-8 cut mid-letter", {"\xd0", "\xbe\xd0\xba\n"}, {"ок"}},
  };
  for (const auto& c : cases) EXPECT_EQ(linesOf(c.chunks), c.lines) << c.what;
}

TEST(SseReader, DispatchesNamedEventsAtBlankLines) {
  SseReader reader;
  std::vector<std::pair<std::string, std::string>> events;
  auto keep = [&](const SseEvent& event) { events.emplace_back(event.name, event.data); };
  // The comment line yields no event. This piece ends inside "data", and the next completes it;
  // the two data lines join with a newline under the default name "message".
  reader.feed(": keep-alive\n\nevent: ping\ndata: {}\n\ndata: one\nda", keep);
  reader.feed("ta: two\n\nevent: last\ndata:x", keep);
  reader.finish(keep);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"ping", "{}"}, {"message", "one\ntwo"}, {"last", "x"}};
  EXPECT_EQ(events, expected);
}

}  // namespace
}  // namespace velun
