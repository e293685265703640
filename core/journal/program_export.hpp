#pragma once

#include <string>

#include "core/storage/repository.hpp"

namespace velun {

struct ExportOptions {
  bool goals = false;
  bool quick = false;
};

/// The program in use as an export object (format "velunor-profile", version 1).
[[nodiscard]] OrderedJson exportProfile(const Repository& repo, const ExportOptions& options = {});

/// The file name an export is saved under: "программа-{name}.json", with characters file systems refuse as "_".
[[nodiscard]] std::string exportFileName(std::string_view program_name);

/// Creates a program from an export file's text; yields its id. Russian errors for what is not one.
std::string importProfile(Repository& repo, std::string_view text);

/// The same for an already parsed object.
std::string importProfileData(Repository& repo, const Json& data);

}  // namespace velun
