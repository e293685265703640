// Operations of voice input: dictation into the chat input and the settings' check.
#include <cstring>

#include "core/app/rpc_args.hpp"
#include "core/app/rpc_operations.hpp"
#include "core/assistant/speech.hpp"
#include "core/common/crypto.hpp"

namespace velun {
namespace {

// Two minutes at 48 kHz as base64 of 32-bit floats; a dictated note is far shorter.
constexpr size_t kAudioChars = 48000 * 120 * 4 * 4 / 3 + 4;

// The four handlers below call this before reading arguments or settings. Anything in the state
// other than the boolean true counts as off, so an absent or null value refuses the call too.
void requireVoiceInput(RpcContext& ctx) {
  if (ctx.app.state().get("voiceInput") != true) throw UserError("голосовой ввод выключен");
}

// The page sends the samples as they were captured: little-endian 32-bit floats, base64.
std::vector<float> samplesOf(const std::string& audio) {
  // A failed decode and a byte count that does not divide by 4 get the same refusal: 10 bytes are
  // refused, 12 bytes give 3 samples.
  const auto bytes = base64Decode(audio);
  if (!bytes || bytes->size() % 4 != 0) throw UserError("параметр audio — не запись");
  std::vector<float> samples(bytes->size() / 4);
  // The bytes are copied as they lie, with no swapping, so this relies on a little-endian host
  // with 32-bit floats. Copying also avoids reading floats through a byte pointer.
  std::memcpy(samples.data(), bytes->data(), bytes->size());
  return samples;
}

Json dictate(RpcContext& ctx, const Json& args) {
  requireVoiceInput(ctx);
  const double rate = numberArg(args, "rate");
  // Checked before the audio is decoded, so a bad rate costs no work on a long recording. Both
  // ends are accepted.
  if (rate < 8000 || rate > 192000) throw UserError("параметр rate — частота записи от 8000 до 192000");
  // The samples are wrapped as WAV bytes here and encoded in base64 once more on the next line,
  // because `transcribe` gets text rather than raw bytes.
  const std::string wav = encodeWav(samplesOf(textArg(args, "audio")), rate);
  const Transcript heard = transcribe(ctx.app.repo(), base64Encode(wav));
  // Hearing nothing is an answer, not an error: `text` is '' and `info` explains it, while `cost`
  // and `model` are left out.
  if (heard.text.empty()) return Json{{"text", ""}, {"info", "Ничего не расслышал."}};
  return Json{{"text", heard.text}, {"cost", heard.cost}, {"model", heard.model}};
}

Json speechSettings(RpcContext& ctx, const Json&) {
  requireVoiceInput(ctx);
  return speechSettingsView(ctx.app.repo());
}

Json saveSpeech(RpcContext& ctx, const Json& args) {
  requireVoiceInput(ctx);
  Repository repo = ctx.app.repo();
  // An omitted field and a blank one look the same from here on. By the operation's note a blank
  // address forgets the key, so a caller changing only the model has to send the address again.
  saveSpeechSettings(repo, optionalTextArg(args, "model").value_or(""), optionalTextArg(args, "baseUrl").value_or(""),
                     optionalTextArg(args, "key").value_or(""), flagArg(args, "clearKey", false));
  ctx.app.syncSoon();
  // The view is built after the save, so the page gets the settings as stored rather than an echo
  // of its arguments.
  return speechSettingsView(repo);
}

Json speechCheck(RpcContext& ctx, const Json&) {
  requireVoiceInput(ctx);
  return Json{{"text", checkSpeech(ctx.app.repo())}};
}

}  // namespace

std::vector<RpcShape> speechShapes() {
  return {
      {"SpeechView", "{ model: string; baseUrl: string; keySet: boolean; keyMask: string }",
       "The recognition settings; a stored key is never sent back, only its mask."},
  };
}

// Dictation and the check send audio to the provider and may cost money, so they are not reads.
std::vector<RpcOperation> speechOperations() {
  return {
      {"dictate", dictate, {arg("audio", ArgKind::Text, kAudioChars), arg("rate", ArgKind::Number)},
       writes("{ text: string; info?: string; cost?: number; model?: string }", "",
              "`audio` little-endian 32-bit floats in base64, `rate` 8000–192000; `text` '' and `info` when nothing "
              "was heard; only while voice input is on")},
      {"speechSettings", speechSettings, {}, reads("SpeechView", "only while voice input is on")},
      {"saveSpeechSettings", saveSpeech,
       {opt("model", ArgKind::Text, 200), opt("baseUrl", ArgKind::Text, 2000), opt("key", ArgKind::Text, 500),
        opt("clearKey", ArgKind::Bool)},
       writes("SpeechView", "sync", "a blank address or `clearKey` forgets the key, a blank key keeps it")},
      {"speechCheck", speechCheck, {},
       writes("{ text: string }", "", "transcribes half a second of silence: \"Работает: …\" or \"Не работает: …\"")},
  };
}

}  // namespace velun
