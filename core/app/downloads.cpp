/*
 * Chooses the folder for reports, builds file names, writes reports without replacing existing
 * files, and checks paths and links. A save goes from saveReportFile through downloadsFolder to
 * saveReportIn, which runs the wished name through cleanFileName before touching the disk. Both
 * name builders walk UTF-8 text with decodeOne and keep what isLetterOrDigit accepts.
 */
#include "core/app/downloads.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "core/common/errors.hpp"
#include "core/common/text.hpp"

namespace velun {
namespace fs = std::filesystem;
namespace {

// Reads XDG_DOWNLOAD_DIR from the user-dirs file: XDG_DOWNLOAD_DIR="$HOME/Загрузки".
std::optional<fs::path> userDirsDownload(const fs::path& home) {
  fs::path config;
  // A relative XDG_CONFIG_HOME is ignored, because it would depend on the current directory.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') config = xdg;
  else config = home / ".config";
  std::ifstream in(config / "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOWNLOAD_DIR=";
    // The key must start the line, so lines commented out with # do not match.
    if (line.rfind(key, 0) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // The slash after $HOME is skipped too (6 characters instead of 5): joining home with
    // "/Загрузки" would discard home, since an absolute right-hand path replaces the left one.
    if (value.rfind("$HOME", 0) == 0) return home / value.substr(value.size() > 5 && value[5] == '/' ? 6 : 5);
    if (!value.empty() && value.front() == '/') return fs::path(value);
  }
  return std::nullopt;
}

// Fixed code point ranges make the answer independent of the locale. Signs inside a range are cut
// out, such as × (0xD7) and ÷ (0xF7). The 0xFFFD that decodeOne yields for a bad byte lies outside
// every range, so such bytes never reach a file name.
bool isLetterOrDigit(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  if (cp == 0xAA || cp == 0xB5 || cp == 0xBA) return true;
  if (cp >= 0xC0 && cp <= 0x2FF) return cp != 0xD7 && cp != 0xF7;
  if (cp >= 0x370 && cp <= 0x3FF) return cp != 0x375 && cp != 0x37E && cp != 0x384 && cp != 0x385 && cp != 0x387;
  if (cp >= 0x400 && cp <= 0x52F) return cp < 0x482 || cp > 0x489;
  if (cp >= 0x531 && cp <= 0x587) return cp < 0x55A || cp > 0x55F;
  if (cp >= 0x5D0 && cp <= 0x5EA) return true;
  if ((cp >= 0x620 && cp <= 0x64A) || (cp >= 0x660 && cp <= 0x669)) return true;
  if (cp >= 0x3041 && cp <= 0x30FF) return cp != 0x30FB;
  if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7A3)) return true;
  if ((cp >= 0xFF10 && cp <= 0xFF19) || (cp >= 0xFF21 && cp <= 0xFF3A) || (cp >= 0xFF41 && cp <= 0xFF5A)) return true;
  return false;
}

// Needs pos < text.size() and moves pos on by at least one byte, so the callers' loops end. The
// lead byte gives the length, and each further byte adds six bits: 0xD0 0x97 gives (0x10 << 6) |
// 0x17 = 0x417, the letter З.
char32_t decodeOne(std::string_view text, size_t& pos) {
  auto byte = static_cast<unsigned char>(text[pos]);
  size_t len = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is read as one bad byte instead of reading past the
  // end.
  if (pos + len > text.size()) len = 1;
  char32_t cp = len == 1 ? byte : len == 2 ? (byte & 0x1F) : len == 3 ? (byte & 0x0F) : (byte & 0x07);
  for (size_t idx = 1; idx < len; ++idx) cp = (cp << 6) | (static_cast<unsigned char>(text[pos + idx]) & 0x3F);
  pos += len;
  return len == 1 && byte >= 0x80 ? 0xFFFD : cp;
}

}  // namespace

fs::path downloadsFolder() {
  // The override is checked first, so it works even when HOME is not set.
  if (const char* forced = std::getenv("VELUNOR_DOWNLOADS"); forced && *forced) return fs::path(forced);
  const char* home = std::getenv("HOME");
  if (!home || !*home) throw UserError("нет папки «Загрузки»: не задан домашний каталог (HOME)");
  if (auto configured = userDirsDownload(home)) return *configured;
  return fs::path(home) / "Downloads";
}

// A slash becomes "_", so the result is always a single path component: "../a:b.html" turns into
// ".._a_b.html" and then, without its leading dots, into "_a_b.html".
std::string cleanFileName(std::string_view wished) {
  std::string cleaned;
  for (size_t pos = 0; pos < wished.size();) {
    const size_t start = pos;
    const char32_t cp = decodeOne(wished, pos);
    if (isLetterOrDigit(cp) || cp == ' ' || cp == '-' || cp == '.' || cp == '_') {
      cleaned.append(wished.substr(start, pos - start));
    } else {
      cleaned.push_back('_');
    }
  }
  const size_t first = cleaned.find_first_not_of(' ');
  if (first == std::string::npos) return "report.html";
  cleaned = cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
  // For a name made only of dots the search gives npos, so erase empties the string and the next
  // check falls back to the default name.
  cleaned.erase(0, cleaned.find_first_not_of('.'));
  if (cleaned.find_first_not_of('.') == std::string::npos) return "report.html";
  return cleaned;
}

std::string reportFileName(std::string_view title) {
  std::string name;
  bool in_run = false;
  for (size_t pos = 0; pos < title.size();) {
    const size_t start = pos;
    const char32_t cp = decodeOne(title, pos);
    // Quotes leave in_run as it was: they neither start nor end a run of replaced characters.
    if (cp == U'«' || cp == U'»' || cp == U'"') continue;
    if (isLetterOrDigit(cp) || cp == ' ' || cp == '-' || cp == '.' || cp == '_') {
      name.append(title.substr(start, pos - start));
      in_run = false;
    } else if (!in_run) {
      name.push_back(' ');
      in_run = true;
    }
  }
  return trim(name) + ".html";
}

fs::path saveReportIn(const fs::path& folder, std::string_view wished, std::string_view content) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) throw UserError(folder.string() + ": " + error.message());
  const std::string name = cleanFileName(wished);
  // Only the last dot splits the name, so the second copy of "a.tar.gz" is "a.tar (2).gz".
  const size_t dot = name.rfind('.');
  const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : name.substr(dot);

  fs::path candidate = folder / name;
  // Only EEXIST leads to another number; any other failure to open, such as a missing permission,
  // throws at once instead of looping forever.
  for (int n = 2;; ++n) {
    // O_EXCL: another writer racing for the same name cannot make us overwrite its file.
    // 0600: reports and logs are health data; the person's own programs still open them.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      size_t written = 0;
      // write may accept fewer bytes than asked, so the loop goes on from what was written, and a
      // call interrupted by a signal is repeated.
      while (written < content.size()) {
        ssize_t chunk = ::write(fd, content.data() + written, content.size() - written);
        if (chunk < 0) {
          if (errno == EINTR) continue;
          // The reason is taken before close, which may change errno.
          const std::string reason = std::strerror(errno);
          ::close(fd);
          throw UserError(candidate.string() + ": " + reason);
        }
        written += static_cast<size_t>(chunk);
      }
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST) throw UserError(candidate.string() + ": " + std::strerror(errno));
    candidate = folder / (stem + " (" + std::to_string(n) + ")" + extension);
  }
}

fs::path saveReportFile(std::string_view wished, std::string_view content) {
  return saveReportIn(downloadsFolder(), wished, content);
}

bool isInDownloads(const fs::path& path) {
  std::error_code error;
  const fs::path folder = fs::canonical(downloadsFolder(), error);
  if (error) return false;
  const fs::path target = fs::canonical(path, error);
  if (error) return false;
  // Compares whole path components, so "/home/u/Downloads2" does not count as being below
  // "/home/u/Downloads". The folder itself does count.
  auto [folder_end, target_it] = std::mismatch(folder.begin(), folder.end(), target.begin(), target.end());
  return folder_end == folder.end();
}

bool isAllowedExternalUrl(std::string_view url) {
  const std::string lower = toLowerText(url.substr(0, std::min<size_t>(url.size(), 10)));
  for (const char* scheme : {"http://", "https://", "mailto:", "tel:"}) {
    if (lower.rfind(scheme, 0) == 0) return true;
  }
  return false;
}

}  // namespace velun
