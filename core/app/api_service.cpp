/*
 * Turns the stored api_* settings into a running or stopped HTTP server and answers its requests.
 * apply reads the settings, starts or stops the server and publishes the outcome as apiStatus. The
 * server then calls handle, which passes the request to handleApiRequest and, after a write, has
 * the window and the sync told. Parsing of waiting replies goes through parseReplies, which must
 * first claim the application's single assistant turn.
 */
#include "core/app/api_service.hpp"

#include <charconv>

#include "core/api/api_operations.hpp"
#include "core/app/app_core.hpp"
#include "core/app/turn_events.hpp"
#include "core/assistant/ai_errors.hpp"
#include "core/assistant/chat_reply.hpp"
#include "core/assistant/diary_hooks.hpp"
#include "core/common/crypto.hpp"
#include "core/common/errors.hpp"
#include "core/common/json_read.hpp"
#include "core/common/text.hpp"

namespace velun {

std::optional<int> apiPortOf(std::string_view text) {
  int port = 0;
  const std::string trimmed = trim(text);
  const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), port);
  // from_chars stops at the first character it cannot use, so the end is compared too: "8765x"
  // would read as 8765 but is refused.
  const bool whole = !trimmed.empty() && error == std::errc() && end == trimmed.data() + trimmed.size();
  if (!whole || port < 1024 || port > 65535) return std::nullopt;
  return port;
}

ApiService::ApiService(AppCore& app, std::chrono::milliseconds deadline) : app_(app), server_(state_, deadline) {}

ApiService::~ApiService() { stop(); }

std::string ApiService::newKey() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char byte : randomBytes(24)) {
    // High four bits first: the byte 0x3A gives "3a".
    key += kHex[byte >> 4];
    key += kHex[byte & 0x0F];
  }
  return key;
}

int ApiService::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

void ApiService::stop() {
  server_.stop();
  // Locked only once the server has stopped, so port() does not wait for the shutdown.
  std::lock_guard lock(mutex_);
  port_ = 0;
}

Json ApiService::apply() {
  const Repository repo = app_.repo();
  Json status;
  if (repo.getSetting("api_enabled") != "1") {
    stop();
    status = {{"text", "выключен"}};
  } else {
    const std::optional<int> read_port = apiPortOf(repo.getSetting("api_port", "8765"));
    const std::string host = repo.getSetting("api_network") == "1" ? "0.0.0.0" : "127.0.0.1";
    try {
      // A value stored before ports were checked at the field: said, never swapped for another port,
      // and no server of the old settings is left running.
      if (!read_port) {
        stop();
        throw UserError(kApiPortRefusal);
      }
      const int port = *read_port;
      // start first stops a server that is already running, so calling apply again is enough for a
      // changed port, host or key.
      const int bound = server_.start(
          host, port, repo.getSetting("api_token"), [this](const ApiRequest& request) { return handle(request); },
          apiAnswersAtOnce);
      {
        std::lock_guard lock(mutex_);
        port_ = bound;
      }
      status = {{"ok", true}, {"text", "работает на " + host + ":" + std::to_string(port)}};
    } catch (const std::exception& error) {
      {
        std::lock_guard lock(mutex_);
        // After a failed start no server runs, so the port of an earlier one must not stay
        // readable.
        port_ = 0;
      }
      status = {{"error", true}, {"text", std::string("не запустился: ") + error.what()}};
    }
  }
  app_.state().update(Json{{"apiStatus", status}});
  return status;
}

ApiAnswer ApiService::handle(const ApiRequest& request) {
  if (!app_.ready()) return {503, dumpJson(Json{{"error", "приложение не отвечает"}})};
  ApiHost host;
  host.parseReplies = [this](Repository& repo, const Rows& batch) { return parseReplies(repo, batch); };
  ApiAnswer answer = handleApiRequest(app_.repo(), request, host);
  if (answer.wrote) {
    // The window shows what an outside program wrote, and the other devices get it.
    app_.bumpDataRev();
    app_.afterTurn();
  }
  return answer;
}

std::optional<Json> ApiService::parseReplies(Repository& repo, const Rows& batch) {
  // ready() is tested first because beginAiTurn claims the turn when it succeeds, and a claimed
  // turn has to be released. The empty result means that no turn was started.
  if (!app_.ready() || !app_.beginAiTurn()) return std::nullopt;
  // The window follows the turn as it does the chat's, and the queue's bar counts again either way.
  struct Finish {
    AppCore& app;
    // finish is declared outside the try, so this runs on return and on throw alike. On a failure
    // the catch below notes it first, then the turn is released and the queue counted.
    ~Finish() {
      app.endAiTurn();
      app.replyQueue().recount();
    }
  } finish{app_};
  ReplyInput input;
  input.batch = batch;
  try {
    const std::optional<Json> result = sendReply(repo, input, pageTurnCallbacks(app_), diaryTurnHooks());
    // An empty result of sendReply still belongs to a turn that ran, so it becomes parsed 0 and is
    // not confused with the refusal above.
    return result ? *result : Json{{"parsed", 0}};
  } catch (const std::exception& failure) {
    app_.replyQueue().noteFailure(classifyAiError(failure.what()));
    throw;
  }
}

}  // namespace velun
