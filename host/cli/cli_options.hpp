#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace velun {

/// What the command line asked the host for.
struct CliOptions {
  enum class Action { Run, Help, Version, Address };
  Action action = Action::Run;
  bool serve = false;
  std::optional<std::filesystem::path> dataDir;
  std::optional<std::filesystem::path> smokeScreenshot;
  std::string smokeStyle;
  bool printReady = false;  // for the start-up benchmark
};

/// Reads the switches; a Russian message naming the switch when they cannot be read.
[[nodiscard]] std::variant<CliOptions, std::string> parseCliOptions(int argc, const char* const* argv);

/// `velunor --help`: every switch and every environment variable the program reads.
[[nodiscard]] std::string cliHelp();

/// `velunor --version`: "velunor 0.2.18".
[[nodiscard]] std::string cliVersion();

}  // namespace velun
