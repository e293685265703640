// Checks that the sources of core/, host/ and site/ include only what their folder may include, as
// written in a table (tools/layers.txt), and that the table itself runs one way. Prints every
// forbidden include as FILE:LINE and fails; the build is one library, so nothing else would stop an
// include that runs upward.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Stands in a table line for every core folder that has a line of its own; expanded() replaces it.
constexpr const char* kAnyCore = "core/*";

using Table = std::map<std::string, std::vector<std::string>>;

// Findings gather here instead of ending the run, so one run reports as many as it can; main fails
// if there is at least one.
struct Problems {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
};

// Strips \r too, so a table with CRLF line ends reads the same. For "  ab " first is 2 and the
// last kept index 3, which gives 2 characters.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

bool isCoreFolder(const std::string& layer) { return layer.rfind("core/", 0) == 0 && layer != kAnyCore; }

// The layer a repository path belongs to: core/<folder>, host or site; empty for anything else.
std::string layerOf(const std::string& path) {
  // "core/common/time.hpp" gives core/common and "host/main.cpp" gives host. "core/time.hpp" has
  // only two parts and gives empty: a file directly in core/ belongs to no layer.
  std::vector<std::string> parts;
  std::stringstream stream(path);
  for (std::string part; std::getline(stream, part, '/');) parts.push_back(part);
  if (parts.size() >= 3 && parts[0] == "core") return "core/" + parts[1];
  if (parts.size() >= 2 && (parts[0] == "host" || parts[0] == "site")) return parts[0];
  return {};
}

Table readTable(const fs::path& file, Problems& problems) {
  Table table;
  std::ifstream in(file);
  if (!in) {
    problems.add(file.string() + ": cannot be read");
    return table;
  }
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    // Without a '#', find yields npos and substr keeps the whole line.
    line = trimmed(line.substr(0, line.find('#')));
    if (line.empty()) continue;
    const auto colon = line.find(':');
    const std::string layer = trimmed(line.substr(0, colon));
    const std::string where = file.string() + ":" + std::to_string(number) + ": ";
    if (colon == std::string::npos || layer.empty()) {
      problems.add(where + "expected `folder: folders it may include`");
      continue;
    }
    // The first line of a folder stands; a second one is reported and its folders are not merged
    // in.
    if (table.contains(layer)) {
      problems.add(where + layer + " has a line already");
      continue;
    }
    std::stringstream rest(line.substr(colon + 1));
    // Creates the entry even when nothing follows the colon, so "core/common:" is a known layer
    // that may include no other.
    auto& allowed = table[layer];
    for (std::string dependency; rest >> dependency;) allowed.push_back(dependency);
  }
  // Runs only after the whole table is read, so a line may name a folder whose own line comes
  // later.
  for (const auto& [layer, allowed] : table) {
    for (const std::string& dependency : allowed) {
      if (dependency != kAnyCore && !table.contains(dependency)) {
        problems.add(file.string() + ": " + layer + " may include " + dependency + ", which has no line");
      }
    }
  }
  return table;
}

std::vector<std::string> expanded(const Table& table, const std::vector<std::string>& allowed) {
  std::vector<std::string> out;
  for (const std::string& dependency : allowed) {
    if (dependency != kAnyCore) {
      out.push_back(dependency);
      continue;
    }
    for (const auto& entry : table) {
      if (isCoreFolder(entry.first)) out.push_back(entry.first);
    }
  }
  return out;
}

// A cycle in the table would let two folders include each other after all.
void checkOneWay(const Table& table, const fs::path& file, Problems& problems) {
  std::map<std::string, int> state;  // 1 on the current path, 2 done
  std::vector<std::string> path;
  // Depth-first walk; false means a cycle was reported and the whole search stops, so a run names
  // one cycle at most. The lambda receives itself as an argument because it cannot name itself
  // while its type is being deduced.
  auto visit = [&](auto& self, const std::string& layer) -> bool {
    state[layer] = 1;
    path.push_back(layer);
    const auto found = table.find(layer);
    for (const std::string& next : found == table.end() ? std::vector<std::string>{} : expanded(table, found->second)) {
      if (next == layer) continue;
      if (state[next] == 1) {
        std::string cycle;
        // The cycle starts where next stands on the path, not at the path's root: with path a, b,
        // c and next b it prints "b → c → b".
        for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at) cycle += *at + " → ";
        problems.add(file.string() + ": the folders include each other: " + cycle + next);
        return false;
      }
      // A folder in state 2 was searched without finding a cycle and is not walked again.
      if (state[next] == 0 && !self(self, next)) return false;
    }
    path.pop_back();
    state[layer] = 2;
    return true;
  };
  // Each folder not yet reached gets a start of its own, since no single folder need lead to all
  // others.
  for (const auto& entry : table) {
    if (state[entry.first] == 0 && !visit(visit, entry.first)) return;
  }
}

bool isSource(const fs::path& file) {
  const std::string extension = file.extension().string();
  return extension == ".hpp" || extension == ".cpp" || extension == ".h";
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out.empty() ? "nothing of ours" : out;
}

void checkFile(const fs::path& root, const fs::path& file, const Table& table, Problems& problems) {
  // Group 1 is the opening bracket or quote, group 2 the path. Lines are matched as text without
  // preprocessing, so an include inside an #if branch that is not built counts as well.
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^">]+)[">])");
  // The generic form has forward slashes on every platform, which layerOf needs to split it.
  const std::string name = fs::relative(file, root).generic_string();
  const std::string layer = layerOf(name);
  const auto entry = table.find(layer);
  if (entry == table.end()) {
    problems.add(name + ": " + (layer.empty() ? name : layer) + " has no line in the table of layers");
    return;
  }
  const std::vector<std::string> allowed = expanded(table, entry->second);
  std::ifstream in(file);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::smatch match;
    if (!std::regex_search(line, match, include)) continue;
    const std::string target = match[2];
    // The target is read as a path from the repository root, so "clock.hpp" has no layer even when
    // it lies beside the file.
    const std::string target_layer = layerOf(target);
    const std::string where = name + ":" + std::to_string(number) + ": ";
    if (target_layer.empty()) {
      // A library's header in angle brackets is no layer; a quoted path must show its folder.
      if (match[1] == "\"") problems.add(where + "include \"" + target + "\" from the repository root (core/…, host/…, site/…)");
      continue;
    }
    // A folder may include itself without saying so in the table.
    if (target_layer == layer || std::find(allowed.begin(), allowed.end(), target_layer) != allowed.end()) continue;
    problems.add(where + layer + " may not include " + target_layer + " (\"" + target + "\"); it may include " +
                 joined(entry->second));
  }
}

}  // namespace

// Exits 0 when nothing was found, 1 on problems and 2 on wrong usage.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: check_layers SOURCE_ROOT LAYERS_TABLE\n";
    return 2;
  }
  const fs::path root = argv[1];
  const fs::path table_file = argv[2];
  Problems problems;
  const Table table = readTable(table_file, problems);
  checkOneWay(table, table_file, problems);

  std::vector<fs::path> files;
  for (const char* top : {"core", "host", "site"}) {
    if (!fs::is_directory(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (entry.is_regular_file() && isSource(entry.path())) files.push_back(entry.path());
    }
  }
  // Directory iteration has no set order; sorting keeps the report the same from run to run.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) checkFile(root, file, table, problems);

  for (const std::string& line : problems.lines) std::cout << line << '\n';
  if (problems.lines.empty()) {
    std::cout << files.size() << " files keep to " << table_file.filename().string() << '\n';
    return 0;
  }
  std::cout << problems.lines.size() << (problems.lines.size() == 1 ? " problem" : " problems") << "; the folders each folder may include are in " << table_file.string()
            << '\n';
  return 1;
}
