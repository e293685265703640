#include "core/app/turn_events.hpp"

#include "core/app/app_core.hpp"
#include "core/assistant/chat_view.hpp"

namespace velun {

TurnCallbacks pageTurnCallbacks(AppCore& app) {
  TurnCallbacks callbacks;
  callbacks.onText = [&app](const std::string& answer) { app.answer().publish(answer); };
  callbacks.onTool = [&app](const Json& progress) {
    Json piece = progress;
    piece["kind"] = "tool";
    app.state().publish({"chat", piece});
  };
  callbacks.onSaved = [&app](const Rows& saved) {
    try {
      app.state().publish({"chat", {{"kind", "saved"}, {"chips", recordChips(app.repo(), saved)}}});
    } catch (const std::exception&) {
      // The chips are a courtesy; the records are stored and the list shows them after the turn.
    }
    app.bumpDataRev();
  };
  return callbacks;
}

}  // namespace velun
