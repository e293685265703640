#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "core/common/json.hpp"

namespace velun {

/// Something the page should hear about: a state change, a data revision, a chat piece, a notification.
struct AppEvent {
  std::string name;  // "state", "data-rev", "chat", "notify", "app-resumed"
  Json data;
};

using AppEventListener = std::function<void(const AppEvent&)>;

/// The authoritative application state, shared by the page and the core's threads.
/// Every change is announced to the subscribers with only the fields that changed.
class AppState {
 public:
  AppState();

  /// A copy of the whole state.
  [[nodiscard]] Json snapshot() const;

  /// One field's value (null when absent).
  [[nodiscard]] Json get(const std::string& field) const;

  /// Merges `changes` into the state and announces the fields whose value differs.
  void update(const Json& changes);

  /// Increments a counter field (`dataRev`, `epoch`, `connRev`) and announces it; yields the new value.
  long long bump(const std::string& counter);

  /// Announces an event that is not a state change.
  void publish(const AppEvent& event);

  int subscribe(AppEventListener listener);
  void unsubscribe(int id);

 private:
  void announce(const AppEvent& event);

  mutable std::mutex mutex_;
  Json state_;
  std::mutex listeners_mutex_;
  std::map<int, AppEventListener> listeners_;
  int next_listener_ = 1;
};

}  // namespace velun
