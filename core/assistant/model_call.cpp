#include "core/assistant/model_call.hpp"

#include <map>
#include <mutex>
#include <regex>

#include "core/assistant/model_protocols.hpp"

namespace velun {
namespace {

// Learned limits live for the life of the process and are shared by every request.
class MaxTokensCaps {
 public:
  std::optional<long long> get(const std::string& model) {
    std::lock_guard lock(mutex_);
    auto found = caps_.find(model);
    return found == caps_.end() ? std::nullopt : std::optional(found->second);
  }
  void set(const std::string& model, long long cap) {
    std::lock_guard lock(mutex_);
    caps_[model] = cap;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, long long> caps_;
};

MaxTokensCaps& caps() {
  static MaxTokensCaps table;
  return table;
}

ModelReply send(const ModelCall& call, const Json& body, CallStart started) {
  return call.connection.protocol == "anthropic" ? callAnthropic(call, body, started)
                                                 : callOpenAiCompatible(call, body, started);
}

}  // namespace

std::optional<long long> maxTokensCap(std::string_view model) { return caps().get(std::string(model)); }

std::optional<long long> maxTokensLimitIn(const std::string& error_text) {
  static const std::regex limit(R"(max_tokens\D{0,12}(\d+)\s*>\s*(\d+))");
  std::smatch match;
  if (!std::regex_search(error_text, match, limit)) return std::nullopt;
  try {
    return std::stoll(match[2].str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ModelReply callModel(const ModelCall& call) {
  const CallStart started = std::chrono::steady_clock::now();
  Json body = call.body;
  const std::string model = body.value("model", "");
  const bool has_max = body.contains("max_tokens") && body["max_tokens"].is_number();
  if (has_max) {
    auto cap = caps().get(model);
    if (cap && *cap < body["max_tokens"].get<long long>()) body["max_tokens"] = *cap;
  }
  try {
    return send(call, body, started);
  } catch (const ModelRequestError& error) {
    if (error.status != 400 || !has_max) throw;
    auto limit = maxTokensLimitIn(error.what());
    if (!limit || *limit >= body["max_tokens"].get<long long>()) throw;
    caps().set(model, *limit);
    body["max_tokens"] = *limit;
  }
  return send(call, body, started);
}

}  // namespace velun
