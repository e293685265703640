#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"

namespace velun {

struct DocumentTemplate {
  std::string title;
  std::string body;
};

/// A built-in program: what a new program of this kind starts with.
struct ProgramTemplate {
  std::string code;
  std::string name;
  std::string description;
  Json types = Json::array();  // type definitions with their fields, in order
  std::string chatPrompt;
  std::optional<DocumentTemplate> mainDocument;
  Json goalTemplates = Json::array();
};

/// The built-in templates, in the order they are offered.
[[nodiscard]] const std::vector<ProgramTemplate>& programTemplates();

/// The template with that code, or null (`import` and unknown codes have none).
[[nodiscard]] const ProgramTemplate* findProgramTemplate(std::string_view code);

}  // namespace velun
