#pragma once

#include <memory>
#include <string>

#include "core/assistant/model_call.hpp"
#include "core/storage/repository.hpp"
#include "fakes/fake_ai_provider.hpp"

namespace velun::testing {

// A scripted gateway on loopback and a call to it with the key it accepts.
struct FakeGateway {
  explicit FakeGateway(Json script) : provider(std::make_unique<fakes::FakeAiProvider>(std::move(script))) {
    provider->start();
  }

  [[nodiscard]] ModelCall call(const std::string& protocol, Json body, const std::string& key = "sk-good") const {
    ModelCall call;
    call.connection = AiConnection{provider->address() + (protocol == "anthropic" ? "" : "/api/v1"), key, protocol};
    call.body = std::move(body);
    return call;
  }

  // Points the diary's AI connection at this gateway.
  void connect(Repository& repo, const std::string& protocol, const std::string& key) const {
    repo.setSetting("ai_protocol", protocol);
    repo.setSetting("ai_base_url", provider->address() + (protocol == "anthropic" ? "" : "/api/v1"));
    repo.setSetting("ai_key", key);
  }

  std::unique_ptr<fakes::FakeAiProvider> provider;
};

inline Json userSays(const std::string& model, const std::string& text) {
  return Json{{"model", model}, {"messages", Json::array({Json{{"role", "user"}, {"content", text}}})}};
}

}  // namespace velun::testing
