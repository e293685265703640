#pragma once

#include <optional>
#include <string>

#include "core/assistant/model_reply.hpp"
#include "core/common/json.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// What the AI settings screen sends back. An absent or empty key keeps the stored one.
struct ConnectionForm {
  std::string protocol;
  std::string baseUrl;
  std::string key;
  bool clearKey = false;  // the person erased the stored key on purpose
  std::string model;
  std::string reasoning;
  bool share = false;
};

/// The screen's fields. The key never leaves the core: only whether one is stored and a masked form.
/// A managed connection hides its address too.
[[nodiscard]] Json connectionFormView(const Repository& repo);

/// Stores the screen's fields and publishes or withdraws the shared connection as the share box says.
/// True when the shared row changed, so a sync should follow.
bool saveConnectionForm(Repository& repo, const ConnectionForm& form);

/// The connection the form describes, before it is saved: an empty key field means the stored key,
/// and a managed connection is always the stored one. Fails without an address or key.
[[nodiscard]] AiConnection formConnection(const Repository& repo, const ConnectionForm& form);

struct ConnectionCheck {
  bool ok = false;
  std::string text;  // "Работает: …" or "Не работает: …"
};

/// Sends one small real request ("ответь одним словом: ок") and describes how it went.
[[nodiscard]] ConnectionCheck checkConnection(const AiConnection& connection, const std::string& model);

/// "••••" and the last four characters of a long key; dots alone for a short one.
[[nodiscard]] std::string maskKey(const std::string& key);

}  // namespace velun
