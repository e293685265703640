/*
 * Sends a model call over one of two protocols and adapts it to max_tokens limits learned from
 * refusals. callModel lowers the requested maximum to a known cap, sends, and after a 400 naming a
 * smaller limit stores that limit and sends once more. Both attempts pass through send(), which
 * masks the API key in errors. The caps sit in one table guarded by a mutex, because concurrent
 * requests share it.
 */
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

void maskKeyIn(std::string& text, const std::string& key) {
  // A very short key would also match pieces of ordinary words, and an empty one would match at
  // every position and keep the loop running.
  if (key.size() < 4) return;
  for (size_t pos = text.find(key); pos != std::string::npos; pos = text.find(key, pos)) text.replace(pos, key.size(), "••••");
}

// A gateway that echoes the key in its error text must not carry it into messages, screens or the stream log.
ModelRequestError withoutKey(const ModelRequestError& error, const std::string& key) {
  std::string message = error.what();
  maskKeyIn(message, key);
  std::vector<std::string> raw = error.raw;
  for (auto& line : raw) maskKeyIn(line, key);
  ModelRequestError masked(message, error.status, std::move(raw), error.text, error.ms);
  // The constructor has no parameter for this flag, so it has to be carried over by hand or the
  // masked error would lose it.
  masked.unreadable = error.unreadable;
  return masked;
}

ModelReply send(const ModelCall& call, const OrderedJson& body, CallStart started) {
  try {
    return call.connection.protocol == "anthropic" ? callAnthropic(call, body, started)
                                                   : callOpenAiCompatible(call, body, started);
  } catch (const ModelRequestError& error) {
    throw withoutKey(error, call.connection.apiKey);
  }
}

}  // namespace

std::optional<long long> maxTokensCap(std::string_view model) { return caps().get(std::string(model)); }

std::optional<long long> maxTokensLimitIn(const std::string& error_text) {
  static const std::regex limit(R"(max_tokens\D{0,12}(\d+)\s*>\s*(\d+))");
  std::smatch match;
  if (!std::regex_search(error_text, match, limit)) return std::nullopt;
  // The pattern accepts digit runs of any length, and std::stoll throws when one does not fit;
  // such a limit counts as not found.
  try {
    return std::stoll(match[2].str());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

ModelReply callModel(const ModelCall& call) {
  // Taken once, so the elapsed time of a repeated call includes the refused attempt.
  const CallStart started = std::chrono::steady_clock::now();
  OrderedJson body = call.body;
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
    // A limit that is not below the value just sent would not change the request, so the refusal
    // goes to the caller instead of being repeated.
    if (!limit || *limit >= body["max_tokens"].get<long long>()) throw;
    // With 100000 sent and a refusal saying "max_tokens: 100000 > 64000", the cap becomes 64000,
    // the repeat asks for 64000, and later calls for this model start there.
    caps().set(model, *limit);
    body["max_tokens"] = *limit;
  }
  return send(call, body, started);
}

}  // namespace velun
