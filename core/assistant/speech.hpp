#pragma once

#include <string>
#include <vector>

#include "core/net/http_client.hpp"
#include "core/storage/repository.hpp"

namespace velun {

/// The recording as a WAV file: 16 kHz, mono, 16-bit PCM. Each output sample is the mean of the input
/// samples it covers (the nearest one when the input is slower than 16 kHz), clamped to −1…1.
[[nodiscard]] std::string encodeWav(const std::vector<float>& samples, double rate);

/// What the speech model heard.
struct Transcript {
  std::string text;
  double cost = 0;
  std::string model;
};

/// Sends a WAV file (base64) to the speech model of the speech connection; the answer trimmed.
[[nodiscard]] Transcript transcribe(const Repository& repo, const std::string& wav_base64,
                                    const CancelToken* cancel = nullptr);

/// The speech block of the AI settings: {model, baseUrl, keySet, keyMask}; the key itself stays here.
[[nodiscard]] Json speechSettingsView(const Repository& repo);

/// Stores the speech block: the key only with an address (saved empty without one), an empty key field
/// keeps the stored key unless `clear_key`. Shared with the connection when this device shares it.
void saveSpeechSettings(Repository& repo, const std::string& model, const std::string& base_url,
                        const std::string& key, bool clear_key);

/// The settings' check: half a second of silence transcribed. "Работает: {model}" (+ " · {cost} ₽") or
/// "Не работает: {message}".
[[nodiscard]] std::string checkSpeech(const Repository& repo);

}  // namespace velun
