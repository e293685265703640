#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/common/errors.hpp"

namespace velun {

/// A streamed line or event longer than its reader holds; the message says which, in Russian.
class StreamLimitError : public UserError {
 public:
  using UserError::UserError;
};

/// The most one line, and one event's data, may hold: a stream that never ends its line cannot grow a
/// buffer without bound. A model's longest single piece (a tool call's arguments) stays well below.
inline constexpr size_t kStreamLineBytes = 4 * 1024 * 1024;

/// Splits a streamed body into lines at line feeds, keeping an unfinished line for the next chunk.
/// A carriage return before the line feed is dropped. Line feeds never occur inside a UTF-8
/// sequence, so cutting at them is safe whatever the chunk boundaries were. A line past
/// kStreamLineBytes throws StreamLimitError.
class LineSplitter {
 public:
  using LineHandler = std::function<void(std::string_view line)>;

  void feed(std::string_view chunk, const LineHandler& on_line);
  /// Hands over the unfinished last line, if any, once the body ended.
  void finish(const LineHandler& on_line);

 private:
  std::string pending_;
};

/// One Server-Sent Event: its name (`message` when none was given) and its data lines joined by line feeds.
struct SseEvent {
  std::string name;
  std::string data;
};

/// Reads Server-Sent Events from body chunks: `event:` and `data:` fields, dispatched at a blank line.
/// An event whose data grows past kStreamLineBytes throws StreamLimitError.
class SseReader {
 public:
  using EventHandler = std::function<void(const SseEvent& event)>;

  void feed(std::string_view chunk, const EventHandler& on_event);
  /// Dispatches an event left without its closing blank line when the body ended.
  void finish(const EventHandler& on_event);

 private:
  void line(std::string_view text, const EventHandler& on_event);
  void dispatch(const EventHandler& on_event);

  LineSplitter lines_;
  std::string name_;
  std::string data_;
  bool has_data_ = false;
};

}  // namespace velun
