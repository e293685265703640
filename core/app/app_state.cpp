/*
 * Keeps the application's fields in one JSON object and tells subscribers what changed. Writers
 * edit it under the state lock, release that lock, then call the listeners one after another on
 * the writer's own thread. Listeners run under a second, non-recursive mutex: a listener may read
 * the state, but must not call update, bump, publish, subscribe or unsubscribe, or it can
 * deadlock.
 */
#include "core/app/app_state.hpp"

namespace velun {

AppState::AppState() {
  state_ = Json{
      {"ready", false},
      {"error", ""},
      {"version", VELUN_VERSION},
      {"profile", nullptr},
      {"profiles", Json::array()},
      {"types", Json::array()},
      {"testMode", false},
      {"dataRev", 0},
      {"epoch", 0},
      {"syncStatus", nullptr},
      {"syncMsg", nullptr},
      {"apiStatus", nullptr},
      {"remindersInfo", nullptr},
      {"remRev", 0},
      {"aiBusy", false},
      {"queue", Json{{"pending", 0}, {"own", 0}, {"deferred", 0}, {"nextTry", nullptr}, {"error", ""}}},
      {"aiMode", "now"},
      {"started", Json::array()},
      {"update", nullptr},
      {"connRev", 0},
      {"voiceInput", false},
  };
}

Json AppState::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

Json AppState::get(const std::string& field) const {
  std::lock_guard lock(mutex_);
  return state_.contains(field) ? state_[field] : Json();
}

void AppState::update(const Json& changes) {
  Json changed = Json::object();
  {
    std::lock_guard lock(mutex_);
    for (const auto& [field, value] : changes.items()) {
      // A field set to the value it already has is left out, so update({"dataRev": 0}) on a fresh
      // state announces nothing.
      if (state_.contains(field) && state_[field] == value) continue;
      state_[field] = value;
      changed[field] = value;
    }
  }
  if (!changed.empty()) announce({"state", changed});
}

long long AppState::bump(const std::string& counter) {
  long long value = 0;
  {
    std::lock_guard lock(mutex_);
    // A missing counter counts as 0, so its first bump yields 1.
    value = state_.value(counter, 0LL) + 1;
    state_[counter] = value;
  }
  announce({"state", Json{{counter, value}}});
  if (counter == "dataRev") announce({"data-rev", Json{{"dataRev", value}}});
  return value;
}

void AppState::publish(const AppEvent& event) { announce(event); }

int AppState::subscribe(AppEventListener listener) {
  std::lock_guard lock(listeners_mutex_);
  const int id = next_listener_++;
  listeners_[id] = std::move(listener);
  return id;
}

void AppState::unsubscribe(int id) {
  // Waits for an announcement running on another thread, so the removed listener is not called
  // after this returns.
  std::lock_guard lock(listeners_mutex_);
  listeners_.erase(id);
}

void AppState::announce(const AppEvent& event) {
  std::lock_guard lock(listeners_mutex_);
  for (auto& [id, listener] : listeners_) listener(event);
}

}  // namespace velun
