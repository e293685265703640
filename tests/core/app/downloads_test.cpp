/*
 * Checks how reports reach the downloads folder and what may be opened from the app. Saving is run
 * against a real temporary folder, looking at the final name, the content and the permissions of
 * each file. The link checks cover URL schemes and paths, including paths that lead out of the
 * folder through ".." or a symbolic link. The last test covers the step before saving, where a
 * report's title becomes a file name.
 */
#include "core/app/downloads.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/common/errors.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

// Reads the whole file; one that cannot be opened gives an empty string, which differs from the
// contents expected here.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SaveReport, CleansNamesAndNumbersCopiesWithoutOverwriting) {
  testing::TempDir dir;
  struct Case {
    const char* wished;
    std::vector<const char*> written;  // names of the first, second, third save
  };
  // The rows share one folder, so their order matters: "..." takes report.html, which pushes the
  // blank name to (2) and the empty one to (3). The number goes before the last extension only,
  // hence "архив.tar (2).gz", and at the end when there is none.
  const Case cases[] = {
      {"Отчёт: март/апрель.html", {"Отчёт_ март_апрель.html", "Отчёт_ март_апрель (2).html", "Отчёт_ март_апрель (3).html"}},
      {"архив.tar.gz", {"архив.tar.gz", "архив.tar (2).gz"}},
      {"отчёт", {"отчёт", "отчёт (2)"}},
      {".hidden.txt", {"hidden.txt"}},
      {"...", {"report.html"}},
      {"   ", {"report (2).html"}},  // "report.html" is taken by the case above
      {"", {"report (3).html"}},
      {"«Сахар» за день \"итог\".html", {"_Сахар_ за день _итог_.html"}},
  };
  for (const auto& c : cases) {
    for (size_t copy = 0; copy < c.written.size(); ++copy) {
      // Each copy has its own number in the content, so an overwritten or mixed-up file shows when
      // it is read back.
      const auto path = saveReportIn(dir.path() / "Загрузки", c.wished, "<p>" + std::to_string(copy) + "</p>");
      EXPECT_EQ(path.filename().string(), c.written[copy]) << c.wished << " #" << copy;
      EXPECT_EQ(readFile(path), "<p>" + std::to_string(copy) + "</p>");
      // The mask keeps just the permission bits, and equality then demands read and write for the
      // owner with nothing for group or others.
      EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
          << "health data: for the person alone";
    }
  }
  // The first file of a name still holds its own content.
  EXPECT_EQ(readFile(dir.path() / "Загрузки" / "отчёт"), "<p>0</p>");
}

TEST(SaveReport, ReportsAFolderThatCannotBeMade) {
  testing::TempDir dir;
  // A regular file cannot hold a subfolder, so creating "file/sub" has to fail. An exception other
  // than UserError is not caught below and fails the test too.
  std::ofstream(dir.file("file")) << "x";
  try {
    saveReportIn(dir.file("file") / "sub", "a.html", "x");
    FAIL() << "wrote below a file";
  } catch (const UserError& error) {
    // The message has to name the folder that could not be made, followed by a colon and the
    // cause.
    EXPECT_NE(std::string(error.what()).find((dir.file("file") / "sub").string() + ": "), std::string::npos);
  }
}

TEST(ExternalLinks, OnlyTheAllowedSchemesLeaveTheApp) {
  // The upper-case "HTTP" shows that the scheme is compared without regard to case.
  for (const char* url : {"https://example.org", "HTTP://example.org", "mailto:a@b.c", "tel:+79990000000"}) {
    EXPECT_TRUE(isAllowedExternalUrl(url)) << url;
  }
  for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "ftp://x", "data:text/html,x", ""}) {
    EXPECT_FALSE(isAllowedExternalUrl(url)) << url;
  }
}

TEST(ExternalLinks, FilesOpenOnlyFromTheDownloadsFolder) {
  testing::TempDir dir;
  const auto downloads = dir.path() / "Загрузки";
  std::filesystem::create_directories(downloads / "отчёты");
  std::ofstream(downloads / "отчёты" / "a.html") << "x";
  std::ofstream(dir.file("secret.txt")) << "x";
  // The link's own path lies inside the folder while its target lies outside, so comparing path
  // text alone would accept it.
  std::filesystem::create_symlink(dir.file("secret.txt"), downloads / "link.txt");
  // The variable belongs to the whole process, so it is removed at the end to keep the temporary
  // folder from leaking into other tests.
  setenv("VELUNOR_DOWNLOADS", downloads.c_str(), 1);
  EXPECT_TRUE(isInDownloads(downloads / "отчёты" / "a.html"));
  EXPECT_FALSE(isInDownloads(dir.file("secret.txt")));
  EXPECT_FALSE(isInDownloads(downloads / ".." / "secret.txt"));
  EXPECT_FALSE(isInDownloads(downloads / "link.txt")) << "a link out of the folder";
  EXPECT_FALSE(isInDownloads(downloads / "нет-такого.html"));
  unsetenv("VELUNOR_DOWNLOADS");
}

}  // namespace
}  // namespace velun

namespace velun {
namespace {

TEST(ReportFileName, TheTitleWithoutQuotesAndOddCharacters) {
  // Quotes vanish while other odd characters turn into a space each: "еда · ср, 5" gets three
  // spaces around the dot and two after the comma. A dot survives, so "дн." ends in "..html", and
  // a title of quotes and spaces leaves the bare extension.
  const std::pair<const char*, const char*> cases[] = {
      {"Что делает «Гречка»", "Что делает Гречка.html"},
      {"Сахар и еда · ср, 5 марта", "Сахар и еда   ср  5 марта.html"},
      {"Прогнозы за 14 дн.", "Прогнозы за 14 дн..html"},
      {"a/../b \"x\"", "a .. b x.html"},
      {"  «»  ", ".html"},
  };
  for (const auto& [title, name] : cases) EXPECT_EQ(reportFileName(title), name) << title;
}

}  // namespace
}  // namespace velun
