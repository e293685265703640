/*
 * Turns body chunks cut at arbitrary points into lines, then into events. SseReader passes chunks
 * to its LineSplitter, whose callback gives each completed line to line(), and a blank line makes
 * dispatch() deliver and reset the gathered fields. Handlers run inside feed and finish, and
 * finish belongs after the last chunk.
 */
#include "core/net/sse_reader.hpp"

namespace velun {
namespace {

std::string_view withoutCarriageReturn(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

void checkLine(size_t bytes) {
  if (bytes > kStreamLineBytes) throw StreamLimitError("строка потока длиннее 4 МБ");
}

}  // namespace

void LineSplitter::feed(std::string_view chunk, const LineHandler& on_line) {
  size_t start = 0;
  for (size_t pos = chunk.find('\n'); pos != std::string_view::npos; pos = chunk.find('\n', start)) {
    checkLine(pending_.size() + pos - start);
    if (pending_.empty()) {
      // This view points into the chunk, so a handler must copy what it keeps.
      on_line(withoutCarriageReturn(chunk.substr(start, pos - start)));
    } else {
      pending_.append(chunk.substr(start, pos - start));
      // Moved out first, so the buffer is already empty if the handler throws.
      std::string whole = std::move(pending_);
      pending_.clear();
      on_line(withoutCarriageReturn(whole));
    }
    start = pos + 1;
  }
  // Checked before appending, so the kept tail cannot pass the limit even without a line feed.
  checkLine(pending_.size() + chunk.size() - start);
  pending_.append(chunk.substr(start));
}

void LineSplitter::finish(const LineHandler& on_line) {
  if (pending_.empty()) return;
  std::string last = std::move(pending_);
  pending_.clear();
  on_line(withoutCarriageReturn(last));
}

void SseReader::feed(std::string_view chunk, const EventHandler& on_event) {
  lines_.feed(chunk, [&](std::string_view text) { line(text, on_event); });
}

void SseReader::finish(const EventHandler& on_event) {
  lines_.finish([&](std::string_view text) { line(text, on_event); });
  // Runs after the leftover line, which may still add data to this event.
  dispatch(on_event);
}

void SseReader::line(std::string_view text, const EventHandler& on_event) {
  if (text.empty()) return dispatch(on_event);
  if (text.front() == ':') return;  // a comment, often a keep-alive
  const size_t colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value = colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  // Drops one space only: "data:  x" yields " x".
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    name_ = value;
  } else if (field == "data") {
    if (data_.size() + value.size() + 1 > kStreamLineBytes) throw StreamLimitError("событие потока длиннее 4 МБ");
    // Tests the flag, not the text: an empty "data:" followed by "data: x" gives "\nx".
    if (has_data_) data_ += '\n';
    data_.append(value);
    has_data_ = true;
  }
}

void SseReader::dispatch(const EventHandler& on_event) {
  // An event with a name but no data line is dropped, and its name does not carry over.
  if (has_data_) on_event(SseEvent{name_.empty() ? "message" : name_, data_});
  name_.clear();
  data_.clear();
  has_data_ = false;
}

}  // namespace velun
