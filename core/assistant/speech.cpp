/*
 * Turns recorded sound into text through a chat-style model request, and keeps the settings for
 * it. encodeWav resamples the samples and writes the WAV bytes, transcribe sends their base64 form
 * with a fixed prompt, and checkSpeech runs both on silence to test the connection. The stt_
 * settings are the shared state: saveSpeechSettings writes them, and transcribe and
 * speechSettingsView read them.
 */
#include "core/assistant/speech.hpp"

#include <algorithm>
#include <cmath>

#include "core/assistant/connection_form.hpp"
#include "core/assistant/connection_settings.hpp"
#include "core/assistant/model_call.hpp"
#include "core/common/crypto.hpp"
#include "core/common/text.hpp"
#include "core/storage/settings_keys.hpp"
#include "core/storage/shared_settings.hpp"

namespace velun {
namespace {

constexpr int kWavRate = 16000;
constexpr const char* kPrompt =
    "Дословная расшифровка речи на русском. Только сам текст, без пояснений и кавычек. Числа — цифрами, дробные — "
    "через запятую (5,3). Ничего не добавляй и не исправляй по смыслу. Тишина или неразборчиво — пустой ответ.";

// Writes the low byte first whatever the machine's own order, as WAV requires: 16000, or 0x3E80,
// goes out as 80 3E.
void put16(std::string& out, uint16_t value) {
  out.push_back(static_cast<char>(value & 0xff));
  out.push_back(static_cast<char>((value >> 8) & 0xff));
}

void put32(std::string& out, uint32_t value) {
  put16(out, static_cast<uint16_t>(value & 0xffff));
  put16(out, static_cast<uint16_t>(value >> 16));
}

}  // namespace

std::string encodeWav(const std::vector<float>& samples, double rate) {
  // Input samples per output sample: 3 for 48 kHz, 0.5 for 8 kHz. A rate of zero or less is taken
  // as already 16 kHz.
  const double ratio = rate > 0 ? rate / kWavRate : 1.0;
  const size_t input = samples.size();
  // Rounded down, so an incomplete last step is dropped: 100 samples at 48 kHz give 33.
  const auto output = static_cast<size_t>(std::floor(static_cast<double>(input) / ratio));
  std::string data;
  data.reserve(output * 2);
  for (size_t index = 0; index < output; ++index) {
    // Both edges are computed from the index, not summed up, so neighbouring windows meet exactly
    // and rounding does not build up. At 44.1 kHz the ratio is 2.75625: output 0 covers inputs 0–1
    // and output 1 covers 2–4.
    const auto from = static_cast<size_t>(std::floor(static_cast<double>(index) * ratio));
    const size_t to = std::min(input, static_cast<size_t>(std::floor(static_cast<double>(index + 1) * ratio)));
    double value = 0;
    if (to > from) {
      for (size_t at = from; at < to; ++at) value += samples[at];
      value /= static_cast<double>(to - from);
    } else if (from < input) {
      // A device slower than 16 kHz covers less than one input sample per output sample.
      value = samples[from];
    }
    // Must come before the cast below: converting a value outside the range of int16_t is
    // undefined.
    value = std::clamp(value, -1.0, 1.0);
    // The 16-bit range is uneven, so each side has its own scale: −1 becomes −32768 and 1 becomes
    // 32767.
    const double scaled = value < 0 ? value * 32768.0 : value * 32767.0;
    put16(data, static_cast<uint16_t>(static_cast<int16_t>(scaled)));
  }
  std::string wav;
  wav.reserve(44 + data.size());
  wav += "RIFF";
  // The RIFF size leaves out its own first 8 bytes: 44 bytes of header − 8 = 36, plus the data.
  put32(wav, static_cast<uint32_t>(36 + data.size()));
  wav += "WAVEfmt ";
  put32(wav, 16);
  put16(wav, 1);  // PCM
  put16(wav, 1);  // mono
  put32(wav, kWavRate);
  // Bytes per second, 16000 × 2 = 32000; then 2 bytes per sample frame and 16 bits per sample. All
  // three must change together with the format.
  put32(wav, kWavRate * 2);
  put16(wav, 2);
  put16(wav, 16);
  wav += "data";
  put32(wav, static_cast<uint32_t>(data.size()));
  return wav + data;
}

Transcript transcribe(const Repository& repo, const std::string& wav_base64, const CancelToken* cancel) {
  // Refuses before any request when no connection can take sound.
  const AiConnection connection = resolveSpeechConnection(repo);
  // A model saved as blank falls back to the default here, so clearing the field restores it.
  std::string model = trim(repo.getSetting("stt_model"));
  if (model.empty()) model = std::string(settingDefault("stt_model"));
  ModelCall call;
  call.connection = connection;
  call.cancel = cancel;
  call.body = OrderedJson{
      {"model", model},
      {"messages",
       OrderedJson::array({OrderedJson{
           {"role", "user"},
           {"content", OrderedJson::array({OrderedJson{{"type", "text"}, {"text", kPrompt}},
                                           OrderedJson{{"type", "input_audio"},
                                                       {"input_audio", {{"data", wav_base64}, {"format", "wav"}}}}})}}})},
      {"max_tokens", 1000},
      {"usage", {{"include", true}}}};
  const ModelReply reply = callModel(call);
  double cost = 0;
  // The cost is optional in a reply: without a numeric value it stays 0, and checkSpeech then
  // leaves it out.
  if (reply.usage.is_object() && reply.usage.contains("cost") && reply.usage["cost"].is_number()) {
    cost = reply.usage["cost"].get<double>();
  }
  return {trim(reply.text), cost, model};
}

Json speechSettingsView(const Repository& repo) {
  const std::string key = repo.getSetting("stt_key");
  return Json{{"model", repo.getSetting("stt_model", settingDefault("stt_model"))},
              {"baseUrl", repo.getSetting("stt_base_url")},
              {"keySet", !key.empty()},
              {"keyMask", maskKey(key)}};
}

void saveSpeechSettings(Repository& repo, const std::string& model, const std::string& base_url,
                        const std::string& key, bool clear_key) {
  const std::string base = trim(base_url);
  repo.setSetting("stt_model", trim(model));
  repo.setSetting("stt_base_url", base);
  // An empty address or `clear_key` wins over a newly typed key. A blank key field changes
  // nothing, since the view hands out only a mask and cannot send the stored key back.
  if (base.empty() || clear_key) repo.setSetting("stt_key", "");
  else if (!trim(key).empty()) repo.setSetting("stt_key", trim(key));
  // Must follow the writes above, so that the new values are the ones shared.
  if (repo.getSetting("ai_share") == "1") publishSharedConnection(repo);
}

std::string checkSpeech(const Repository& repo) {
  try {
    // 8000 zero samples at 16000 a second make the half second. Only an exception counts as a
    // failure, a missing connection included; the text heard is not looked at.
    const Transcript heard = transcribe(repo, base64Encode(encodeWav(std::vector<float>(8000, 0.0F), kWavRate)));
    return "Работает: " + heard.model + (heard.cost > 0 ? " · " + formatRubles(heard.cost) : "");
  } catch (const std::exception& error) {
    return std::string("Не работает: ") + error.what();
  }
}

}  // namespace velun
