#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "core/storage/profiles.hpp"
#include "core/storage/repository.hpp"
#include "core/storage/store.hpp"

namespace {

struct Options {
  std::optional<std::filesystem::path> data_dir;
};

std::optional<Options> parseArgs(int argc, char** argv) {
  Options options;
  for (int idx = 1; idx < argc; ++idx) {
    if (std::strcmp(argv[idx], "--data-dir") == 0 && idx + 1 < argc) {
      options.data_dir = argv[++idx];
    } else {
      std::cerr << "использование: velunor [--data-dir КАТАЛОГ]\n";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parseArgs(argc, argv);
  if (!options) return 2;
  try {
    const auto data_dir = options->data_dir.value_or(velun::defaultDataDirectory());
    velun::Repository repo(velun::openStore(data_dir), velun::RepoContext{});
    repo.init();
    auto profile = velun::currentProfile(repo);
    std::cout << "ИИ-велунор " << VELUN_VERSION << "\n"
              << "База: " << (data_dir / "velun.db").string() << "\n"
              << "Программа: " << (profile ? (*profile)["name"].get<std::string>() : std::string("—")) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "Не открылась база: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
