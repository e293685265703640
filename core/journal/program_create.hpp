#pragma once

#include <string>

#include "core/storage/repository.hpp"

namespace velun {

/// What a new program is made from: a built-in template, or an import object.
struct ProfileSource {
  std::string templateCode = "empty";
  Json data = nullptr;  // an export object; when set, the template is ignored

  [[nodiscard]] static ProfileSource fromTemplate(std::string code) { return {std::move(code), nullptr}; }
  [[nodiscard]] static ProfileSource fromImport(Json data) { return {"import", std::move(data)}; }
};

/// Creates a program with its types, prompts, rules, measures, main document, items, goals and
/// quick templates and yields its id; it becomes current unless `make_current` is false. Atomic: a
/// failure leaves no trace.
std::string createProfile(Repository& repo, const ProfileSource& source, bool make_current = true);

/// The name a program made from the source would get now: its own, or "Профиль", made unique with " (2)".
[[nodiscard]] std::string newProfileName(const Repository& repo, const ProfileSource& source);

}  // namespace velun
