#pragma once

#include <string_view>
#include <vector>

namespace velun {

struct SettingKey {
  std::string_view key;
  std::string_view fallback;
  std::string_view meaning;
};

/// Every setting the application stores, with its default. Keys made per object are not listed: a
/// component's own (`cmp:…`) and the drafts of core/storage/drafts (`draft:chat:…`, `draft:doc:…`).
extern const std::vector<SettingKey> SETTINGS_KEYS;

/// The default of a known key, '' for others (component settings `cmp:…`).
[[nodiscard]] std::string_view settingDefault(std::string_view key);

/// Keys whose values are kept sealed at rest and never logged.
[[nodiscard]] bool isSecretSetting(std::string_view key);

}  // namespace velun
