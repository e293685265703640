// The command line and the one-process-per-data-folder rule of the host.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <vector>

#include "host/cli/cli_options.hpp"
#include "host/instance/serve_lock.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

std::variant<CliOptions, std::string> parse(std::vector<const char*> args) {
  args.insert(args.begin(), "velunor");
  return parseCliOptions(static_cast<int>(args.size()), args.data());
}

TEST(CliOptions, ReadsEverySwitchAndNamesTheOneItCannotRead) {
  const auto serve = std::get<CliOptions>(parse({"--serve", "--data-dir", "/tmp/d"}));
  EXPECT_TRUE(serve.serve);
  EXPECT_EQ(serve.dataDir, std::filesystem::path("/tmp/d"));
  EXPECT_EQ(std::get<CliOptions>(parse({"--serve", "--help"})).action, CliOptions::Action::Help);
  EXPECT_EQ(std::get<CliOptions>(parse({"-h"})).action, CliOptions::Action::Help);
  EXPECT_EQ(std::get<CliOptions>(parse({"--version"})).action, CliOptions::Action::Version);
  EXPECT_EQ(std::get<CliOptions>(parse({"--address", "--data-dir", "x"})).action, CliOptions::Action::Address);

  struct Case {
    std::vector<const char*> args;
    const char* problem;
  };
  const Case cases[] = {
      {{"--data-dir"}, "после --data-dir нужно значение"},
      {{"--data-dir", ""}, "--data-dir: пустой путь"},
      {{"--smoke-test"}, "после --smoke-test нужно значение"},
      {{"--servee"}, "неизвестный параметр --servee (velunor --help покажет все)"},
      {{"serve"}, "неизвестный параметр serve (velunor --help покажет все)"},
  };
  for (const Case& c : cases) EXPECT_EQ(std::get<std::string>(parse(c.args)), c.problem) << c.args[0];
}

TEST(CliOptions, HelpNamesEverySwitchAndEnvironmentVariable) {
  const std::string help = cliHelp();
  for (const char* name : {"--serve", "--address", "--data-dir", "--version", "--help", "--smoke-test", "--smoke-style",
                           "--print-ready", "VELUNOR_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR",
                           "VELUNOR_DOWNLOADS", "VELUNOR_KEYRING", "VELUNOR_STORE_URL", "VELUNOR_VOICE_INPUT"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(cliVersion(), std::string("velunor ") + VELUN_VERSION);
}

class RuntimeDir {
 public:
  explicit RuntimeDir(const std::filesystem::path& path) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) old_ = old;
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~RuntimeDir() {
    if (old_) setenv("XDG_RUNTIME_DIR", old_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> old_;
};

TEST(DataFolderLock, ASecondProcessOnTheFolderIsToldWhichOneRuns) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  std::string holder;
  auto first = DataFolderLock::take(data, holder);
  ASSERT_TRUE(first);
  first->describe("http://127.0.0.1:4242/");
  // Another open of the file conflicts as another process's would.
  EXPECT_FALSE(DataFolderLock::take(data, holder));
  EXPECT_EQ(holder, "процесс " + std::to_string(getpid()) + ", http://127.0.0.1:4242/");
  EXPECT_EQ(folderBusyMessage(data, holder),
            "С папкой данных " + data.string() + " уже работает другой ИИ-велунор (" + holder +
                "). Откройте его адрес — его напечатает «velunor --address» — или остановите его.");
  first.reset();
  EXPECT_TRUE(DataFolderLock::take(data, holder)) << "free again once the holder is gone";
}

TEST(DataFolderLock, TheAddressIsForTheUserOnlyAndOnlyWhileTheServerRuns) {
  testing::TempDir dir;
  const auto data = dir.path() / "data";
  RuntimeDir runtime(dir.path());
  bool ok = true;
  EXPECT_EQ(runningAddress(data, ok),
            "«velunor --serve» с папкой данных " + data.string() + " не запущен. Запустите его: он напечатает адрес.");
  EXPECT_FALSE(ok);

  std::string holder;
  auto lock = DataFolderLock::take(data, holder);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(writeAddressFile(data, "http://127.0.0.1:4242/#t=secret"));
  struct stat info {};
  ASSERT_EQ(stat(addressFile(data)->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(runningAddress(data, ok), "http://127.0.0.1:4242/#t=secret");
  EXPECT_TRUE(ok);
  // The same folder named another way is the same server; another folder is not.
  EXPECT_EQ(addressFile(dir.path() / "." / "data"), addressFile(data));
  EXPECT_NE(addressFile(dir.path() / "other"), addressFile(data));

  // A server killed without cleaning up leaves its file, but no lock: its address is not offered.
  lock.reset();
  EXPECT_FALSE(runningAddress(data, ok).starts_with("http"));
  EXPECT_FALSE(ok);
}

TEST(DataFolderLock, WithoutARuntimeFolderTheAddressIsNotWrittenAnywhere) {
  testing::TempDir dir;
  RuntimeDir runtime("relative/not/allowed");
  EXPECT_EQ(addressFile(dir.path()), std::nullopt);
  EXPECT_FALSE(writeAddressFile(dir.path(), "http://127.0.0.1:1/#t=x"));
  bool ok = true;
  EXPECT_EQ(runningAddress(dir.path(), ok),
            "XDG_RUNTIME_DIR не задан: адрес взять неоткуда. Его печатает «velunor --serve» при запуске.");
}

}  // namespace
}  // namespace velun
