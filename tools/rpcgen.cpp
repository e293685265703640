// Writes the page's typed calls (ui/src/generated/rpc.ts) and the bridge's tables in docs/bridge.md from
// the core's operation table, or checks that both are as the table makes them.
//   velun_rpcgen write <repository>   velun_rpcgen check <repository>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "core/app/rpc_codegen.hpp"

namespace {

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Only a changed file is written, so the page's build does not start again for nothing.
bool settle(const std::filesystem::path& path, const std::string& wanted, bool write) {
  if (std::filesystem::exists(path) && readFile(path) == wanted) return true;
  if (!write) {
    std::cerr << path.string() << " is not what the operation table makes: run `make build` and commit it\n";
    return false;
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << wanted;
  std::cout << "wrote " << path.string() << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode != "write" && mode != "check") {
    std::cerr << "usage: velun_rpcgen write|check <repository>\n";
    return 2;
  }
  const std::filesystem::path root = argv[2];
  try {
    const bool write = mode == "write";
    const bool page = settle(root / "ui/src/generated/rpc.ts", velun::rpcTypeScript(), write);
    const bool docs = settle(root / "docs/bridge.md", velun::withRpcTables(readFile(root / "docs/bridge.md")), write);
    return page && docs ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "velun_rpcgen: " << error.what() << "\n";
    return 1;
  }
}
