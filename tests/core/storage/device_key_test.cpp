/*
 * Checks where the device key is kept and that the same key comes back on later runs. A store
 * object loads the key or creates it on first use; the cases then build a second object over the
 * same directories, so that the key has to come from storage and not from memory. Environment
 * variables choose the keyring and the default directories, so cases that depend on them set them
 * through ScopedEnv, which puts the old values back.
 */
#include "core/storage/device_key.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "core/common/errors.hpp"
#include "support/temp_dir.hpp"

namespace velun {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for a test and restores it after.
class ScopedEnv {
 public:
  // The old value is copied before the change, because the pointer from getenv may not stay valid
  // after setenv. A null value means the variable is unset for the test.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (previous_) setenv(name_, previous_->c_str(), 1);
    else unsetenv(name_);
  }
  // A copy would restore the variable a second time, and possibly too early.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Just the pointer is kept, so the name must outlive the object, as a string literal does.
  const char* name_;
  // Empty if the variable did not exist before, which is not the same as existing with an empty
  // value.
  std::optional<std::string> previous_;
};

// The mask drops the file type bits of st_mode and keeps the permission bits with setuid, setgid
// and sticky, so a comparison with 0600 also rules those three out.
unsigned permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// A file that cannot be opened reads as empty text.
std::string readText(const fs::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DeviceKey, FileIsCreatedPrivateAndReadBackTheSame) {
  testing::TempDir dir;
  fs::path data = dir.path() / "data", keys = dir.path() / "keys";
  DeviceKeyStore store(data, keys, DeviceKeyBackend::FileOnly);
  Key32 first = store.loadOrCreate();
  EXPECT_EQ(store.source(), DeviceKeySource::File);
  EXPECT_EQ(store.keyFile(), keys / "device.key");
  // Exact modes, not minimums: the directory and the file are open to their owner and to nobody
  // else.
  EXPECT_EQ(permissions(keys), 0700u);
  EXPECT_EQ(permissions(store.keyFile()), 0600u);
  EXPECT_EQ(readText(store.keyFile()), base64Encode(first.view()) + "\n");
  // One entry means the key file alone.
  EXPECT_EQ(std::distance(fs::directory_iterator(keys), fs::directory_iterator()), 1) << "temporary file left";

  EXPECT_TRUE(DeviceKeyStore(data, keys, DeviceKeyBackend::FileOnly).loadOrCreate() == first);
  EXPECT_FALSE(fs::exists(data)) << "the key store must not create the data directory";
}

TEST(DeviceKey, FallsBackToTheFileWithoutAReachableKeyring) {
  // No bus at all; a bus address that answers nothing; a keyring forbidden by the environment.
  struct Case {
    const char* bus;
    const char* keyring;
  };
  // The backend is left at its default in all three rounds, so the store itself has to settle on
  // the file. The third adds the setting that rules a keyring out.
  for (const Case& c : {Case{nullptr, nullptr}, Case{"unix:path=/nonexistent/velunor-test-bus", nullptr},
                        Case{"unix:path=/nonexistent/velunor-test-bus", "file"}}) {
    SCOPED_TRACE(c.bus ? c.bus : "no bus");
    // Built anew in each round and undone at its end, so no round inherits the variables of the
    // one before.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", c.bus);
    ScopedEnv keyring("VELUNOR_KEYRING", c.keyring);
    testing::TempDir dir;
    DeviceKeyStore store(dir.path() / "data", dir.path() / "keys");
    Key32 key = store.loadOrCreate();
    EXPECT_EQ(store.source(), DeviceKeySource::File);
    // A second store under the same conditions must find the file again instead of making a new
    // key.
    EXPECT_TRUE(DeviceKeyStore(dir.path() / "data", dir.path() / "keys").loadOrCreate() == key);
  }
}

TEST(DeviceKey, DamagedFileIsAnErrorAndStaysUntouched) {
  testing::TempDir dir;
  fs::path keys = dir.path() / "keys";
  // Made by hand, because writing a file does not create its directory.
  fs::create_directories(keys);
  for (const char* content : {"not base64\n", "c2hvcnQ=\n", ""}) {
    // The stream is a temporary that closes at the end of this statement, so the content is on
    // disk before the store reads it.
    std::ofstream(keys / "device.key") << content;
    EXPECT_THROW((void)DeviceKeyStore(dir.path() / "data", keys, DeviceKeyBackend::FileOnly).loadOrCreate(),
                 UserError)
        << content;
    // Writing a new key over a damaged file would destroy what might still be repaired by hand.
    EXPECT_EQ(readText(keys / "device.key"), content);
  }
}

TEST(DeviceKey, DefaultKeyDirectoryIsOutsideTheDataDirectory) {
  ScopedEnv home("HOME", "/home/anna");
  {
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
    // Data in its standard place puts the key under the configuration directory. Data anywhere
    // else gets a sibling directory with "-keys" added, as in the third check, where XDG_DATA_HOME
    // points away from the home directory.
    EXPECT_EQ(defaultKeyDirectory("/xdg/data/velunor"), fs::path("/xdg/config/velunor"));
    EXPECT_EQ(defaultKeyDirectory("/xdg/data/velunor/"), fs::path("/xdg/config/velunor"));
    EXPECT_EQ(defaultKeyDirectory("/home/anna/.local/share/velunor"), fs::path("/home/anna/.local/share/velunor-keys"));
  }
  {
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // A relative path in an XDG variable is ignored, so the key goes to .config under HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "relative/ignored");
    EXPECT_EQ(defaultKeyDirectory("/home/anna/.local/share/velunor"), fs::path("/home/anna/.config/velunor"));
    EXPECT_EQ(defaultKeyDirectory("/srv/diary/main"), fs::path("/srv/diary/main-keys"));
    // The path is tidied first. Otherwise the trailing slash would put "-keys" inside the data
    // directory instead of beside it.
    EXPECT_EQ(defaultKeyDirectory("/srv/diary/./main/"), fs::path("/srv/diary/main-keys"));
  }
}

TEST(DeviceKey, TwoDataDirectoriesGetTwoKeys) {
  // Keeps the case away from the keyring of whoever runs it.
  ScopedEnv keyring("VELUNOR_KEYRING", "file");
  testing::TempDir dir;
  DeviceKeyStore first(dir.path() / "one"), second(dir.path() / "two");
  Key32 key_one = first.loadOrCreate();
  EXPECT_FALSE(key_one == second.loadOrCreate());
  // No key directory was given, so it is derived from each data directory, and two data
  // directories cannot end up sharing one file.
  EXPECT_TRUE(fs::exists(dir.path() / "one-keys" / "device.key"));
  EXPECT_TRUE(DeviceKeyStore(dir.path() / "one").loadOrCreate() == key_one);
}

}  // namespace
}  // namespace velun
