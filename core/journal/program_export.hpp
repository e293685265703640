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
/// The new program becomes current unless `make_current` is false.
std::string importProfile(Repository& repo, std::string_view text, bool make_current = true);

/// The same for an already parsed object.
std::string importProfileData(Repository& repo, const Json& data, bool make_current = true);

/// What importing the text would make, asked before anything is written: {name, question "Создать
/// программу «…» из файла и перейти на неё?"} (`from_file` false: "из текста"). The same Russian errors
/// as the import for what is no program file.
[[nodiscard]] Json importQuestion(const Repository& repo, std::string_view text, bool from_file);

/// Said after a program was imported without switching to it.
[[nodiscard]] std::string importedNote(std::string_view name);

}  // namespace velun
