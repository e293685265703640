#include "core/storage/secret_keeper.hpp"

#include "core/storage/secret_box.hpp"

namespace velun {

std::string KeySecretKeeper::seal(std::string_view plaintext, std::string_view label) const {
  return sealSecret(key_, plaintext, label);
}

std::optional<std::string> KeySecretKeeper::open(std::string_view stored, std::string_view label) const {
  // Values written before sealing existed read back as they are.
  if (!isSealed(stored)) return std::string(stored);
  return openSecret(key_, stored, label);
}

}  // namespace velun
