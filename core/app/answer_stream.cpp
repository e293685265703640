#include "core/app/answer_stream.hpp"

#include <algorithm>

#include "core/common/chat_markdown.hpp"

namespace velun {

size_t utf16Length(std::string_view text) {
  size_t units = 0;
  for (const unsigned char byte : text) {
    if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the character before
    units += byte >= 0xF0 ? 2 : 1;        // four-byte characters are surrogate pairs in UTF-16
  }
  return units;
}

size_t commonPrefixBytes(std::string_view a, std::string_view b) {
  const auto limit = std::min(a.size(), b.size());
  size_t same = static_cast<size_t>(std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(limit), b.begin()).first - a.begin());
  // Back to the start of the character the difference falls in, so both sides cut whole characters.
  while (same > 0 && same < a.size() && (static_cast<unsigned char>(a[same]) & 0xC0) == 0x80) --same;
  while (same > 0 && same < b.size() && (static_cast<unsigned char>(b[same]) & 0xC0) == 0x80) --same;
  return same;
}

namespace {

// What changed from `before` to `after`: the UTF-16 length kept and the tail that follows it.
std::pair<size_t, std::string> change(const std::string& before, const std::string& after) {
  const size_t kept = commonPrefixBytes(before, after);
  return {utf16Length(std::string_view(after).substr(0, kept)), after.substr(kept)};
}

}  // namespace

void AnswerStream::begin() {
  std::lock_guard lock(mutex_);
  running_ = true;
  seq_ = 0;
  text_.clear();
  html_.clear();
}

void AnswerStream::end() {
  std::lock_guard lock(mutex_);
  running_ = false;
}

void AnswerStream::publish(const std::string& answer) {
  // The answer goes out rendered as the stored one will be, so the page never shows raw Markdown while
  // it streams; the text stays for whoever reads it plain.
  std::string html = answerHtml(answer);
  std::lock_guard lock(mutex_);
  if (seq_ > 0 && answer == text_) return;
  const auto [at, text] = change(text_, answer);
  const auto [html_at, html_tail] = change(html_, html);
  text_ = answer;
  html_ = std::move(html);
  // Announced under the lock: a page subscribing meanwhile gets the whole answer either before this
  // change or with it, never a change it cannot place.
  state_.publish({"chat",
                  {{"kind", "text"}, {"seq", ++seq_}, {"at", at}, {"text", text}, {"htmlAt", html_at}, {"html", html_tail}}});
}

Json AnswerStream::wholeLocked() const {
  if (!running_ || seq_ == 0) return nullptr;
  return {{"kind", "text"}, {"seq", seq_}, {"at", 0}, {"text", text_}, {"htmlAt", 0}, {"html", html_}};
}

Json AnswerStream::whole() const {
  std::lock_guard lock(mutex_);
  return wholeLocked();
}

int AnswerStream::subscribe(AppEventListener listener) {
  std::lock_guard lock(mutex_);
  const Json answer = wholeLocked();
  if (!answer.is_null()) listener({"chat", answer});
  return state_.subscribe(std::move(listener));
}

}  // namespace velun
