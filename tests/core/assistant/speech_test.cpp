/*
 * Encodes float samples as 16 kHz mono WAV and has a speech model turn the sound into text. The
 * encoder is checked byte by byte through small little-endian readers. The later tests run
 * transcribe, checkSpeech and the dictate operation against a fake gateway, which must be
 * connected to the repository first and hands out its scripted replies in order.
 */
#include "core/assistant/speech.hpp"

#include <gtest/gtest.h>

#include "core/app/app_core.hpp"
#include "core/common/crypto.hpp"
#include "fake_gateway.hpp"
#include "support/repo_fixture.hpp"
#include "support/rpc_calls.hpp"

namespace velun {
namespace {

using testing::FakeGateway;
using testing::RepoFixture;

// Each byte passes through uint8_t because plain char may be signed: 0x80 would otherwise widen to
// 0xFFFFFF80 and spoil the higher bytes. The lowest byte comes first, so 00 77 01 00 reads as
// 96000.
uint32_t read32(const std::string& wav, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(wav[at])) | static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(wav[at + 3])) << 24;
}
uint16_t read16(const std::string& wav, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(wav[at]) | static_cast<uint8_t>(wav[at + 1]) << 8);
}
// Samples start after the 44-byte header and take two bytes each, so index 3 is read at offset 50.
// The cast to int16_t brings negative values back.
int16_t sampleAt(const std::string& wav, size_t index) { return static_cast<int16_t>(read16(wav, 44 + 2 * index)); }

TEST(Speech, ThreeSecondsAt48kHzBecome48000SamplesWithTheHeaderByteByByte) {
  std::vector<float> samples(3 * 48000, 0.25F);
  const std::string wav = encodeWav(samples, 48000);
  // 144000 input samples at 48 kHz shrink three to one into 48000, which is 96000 bytes of data
  // plus the 44 of the header.
  ASSERT_EQ(wav.size(), 96044u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  // The RIFF size leaves out its own tag and size field, the first 8 bytes: 96044 − 8 = 96036.
  EXPECT_EQ(read32(wav, 4), 36u + 96000u);
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(read32(wav, 16), 16u);
  EXPECT_EQ(read16(wav, 20), 1u);  // PCM
  EXPECT_EQ(read16(wav, 22), 1u);  // mono
  EXPECT_EQ(read32(wav, 24), 16000u);
  // Bytes per second: 16000 samples of 2 bytes on one channel.
  EXPECT_EQ(read32(wav, 28), 32000u);
  EXPECT_EQ(read16(wav, 32), 2u);
  EXPECT_EQ(read16(wav, 34), 16u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(read32(wav, 40), 96000u);
  // 0.25 × 32767 is 8191.75, and the fraction is cut off rather than rounded, giving 8191.
  EXPECT_EQ(sampleAt(wav, 0), static_cast<int16_t>(0.25 * 32767));
}

TEST(Speech, SlowDevicesAndLoudSamples) {
  // 8 kHz: each input sample covers two output samples, neither divides by zero.
  const std::string slow = encodeWav({0.5F, -0.5F, 0.25F}, 8000);
  ASSERT_EQ(slow.size(), 44u + 2 * 6);
  // Three samples at 8 kHz double to six. 0.5 × 32767 = 16383.5 is cut to 16383, while −0.5 ×
  // 32768 is exactly −16384.
  const std::vector<int16_t> expected{16383, 16383, -16384, -16384, 8191, 8191};
  for (size_t index = 0; index < expected.size(); ++index) EXPECT_EQ(sampleAt(slow, index), expected[index]) << index;
  // Averages of three at 48 kHz, clamped to −1…1 and scaled by 32768 below zero, 32767 above.
  const std::string loud = encodeWav({2.0F, 2.0F, 2.0F, -3.0F, -3.0F, -3.0F, 0.0F, 1.0F, -1.0F}, 48000);
  // The three groups average 2, −3 and 0, so the first two reach the limits and the last cancels
  // out.
  EXPECT_EQ(sampleAt(loud, 0), 32767);
  EXPECT_EQ(sampleAt(loud, 1), -32768);
  EXPECT_EQ(sampleAt(loud, 2), 0);
}

TEST(Speech, TranscriptionAsksTheSpeechModelWithTheAudio) {
  RepoFixture fx;
  // The first reply goes to the first transcribe call and the empty one to the call at the end.
  // Spaces and the line break around the heard text must be trimmed.
  FakeGateway gateway(Json{{"keys", {"sk-good"}},
                           {"replies", Json::array({Json{{"text", Json::array({" сахар 5,3 \n"})}, {"usage", {{"cost", 0.12}}}},
                                                    Json{{"text", Json::array({""})}}})}});
  gateway.connect(*fx.repo, "openai", "sk-good");
  fx.repo->setSetting("stt_model", "google/gemini-test");
  const std::string audio = base64Encode(encodeWav(std::vector<float>(1600, 0.1F), 16000));
  const Transcript heard = transcribe(*fx.repo, audio);
  EXPECT_EQ(heard.text, "сахар 5,3");
  EXPECT_DOUBLE_EQ(heard.cost, 0.12);
  EXPECT_EQ(heard.model, "google/gemini-test");

  // The bodies are collected before the second transcribe call, which is why exactly one is
  // expected.
  const auto bodies = gateway.provider->bodiesTo("/completions");
  ASSERT_EQ(bodies.size(), 1u);
  const Json& body = bodies[0];
  EXPECT_EQ(body["model"], "google/gemini-test");
  EXPECT_EQ(body["max_tokens"], 1000);
  EXPECT_EQ(body["usage"], (Json{{"include", true}}));
  const Json& parts = body["messages"][0]["content"];
  EXPECT_TRUE(parts[0]["text"].get<std::string>().starts_with("Дословная расшифровка речи на русском."));
  // The base64 text has to reach the provider unchanged, next to the instruction in the first
  // part.
  EXPECT_EQ(parts[1]["input_audio"], (Json{{"data", audio}, {"format", "wav"}}));

  // Silence: an empty answer.
  EXPECT_EQ(transcribe(*fx.repo, audio).text, "");
}

TEST(Speech, TheAnthropicChatWithoutASpeechAddressFailsBeforeAnyRequest) {
  RepoFixture fx;
  FakeGateway gateway(Json{{"keys", {"sk-good"}}, {"replies", Json::array()}});
  gateway.connect(*fx.repo, "anthropic", "sk-good");
  try {
    (void)transcribe(*fx.repo, base64Encode(encodeWav({0.0F}, 16000)));
    // Reached only when transcribe returns normally, so a missing exception fails the test.
    ADD_FAILURE() << "a Claude connection takes no sound";
  } catch (const UserError& error) {
    EXPECT_TRUE(std::string(error.what()).starts_with("Модели Claude не принимают звук.")) << error.what();
  }
  EXPECT_TRUE(gateway.provider->bodiesTo("/messages").empty());
  // checkSpeech reports the same refusal as text instead of throwing. rfind with position 0 tests
  // only for the prefix.
  EXPECT_EQ(checkSpeech(*fx.repo).rfind("Не работает: Модели Claude не принимают звук.", 0), 0u);
}

TEST(Speech, DictationThroughItsOperationSaysWhenNothingWasHeardAndNeedsTheSwitch) {
  testing::TempDir dir;
  AppCore app{{.dataDir = dir.path()}};
  app.start();
  FakeGateway gateway(Json{{"keys", {"sk-good"}}, {"replies", Json::array({Json{{"text", Json::array({"  "})}}})}});
  Repository repo = app.repo();
  gateway.connect(repo, "openai", "sk-good");
  testing::NoDesktop desktop;
  // Half a second of silence at 48 kHz, as the page sends it.
  const std::vector<float> silence(24000, 0.0F);
  // The audio argument is the raw memory of the floats, 24000 × 4 = 96000 bytes, in base64. The
  // string view only borrows the vector, which stays alive through the encoding.
  const Json args{{"audio", base64Encode(std::string_view(reinterpret_cast<const char*>(silence.data()), silence.size() * 4))},
                  {"rate", 48000}};
  // The refusal has to come while the switch is still off. The only scripted reply is meant for
  // the call made after the update.
  EXPECT_EQ(testing::rpcRefusal(app, desktop, "dictate", args), "голосовой ввод выключен");
  app.state().update({{"voiceInput", true}});
  // A reply of blanks is trimmed to an empty text, and that adds the info line instead of raising
  // an error.
  EXPECT_EQ(testing::callRpc(app, desktop, "dictate", args), (Json{{"text", ""}, {"info", "Ничего не расслышал."}}));
  EXPECT_EQ(testing::rpcRefusal(app, desktop, "dictate", {{"audio", "не запись"}, {"rate", 48000}}), "параметр audio — не запись");
  app.stop();
}

}  // namespace
}  // namespace velun
