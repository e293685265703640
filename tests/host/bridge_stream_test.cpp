#include <gtest/gtest.h>
#include <httplib.h>

#include <future>
#include <thread>

#include "core/assistant/answer_limits.hpp"
#include "core/common/chat_markdown.hpp"
#include "host/bridge/bridge_server.hpp"
#include "support/answer_pieces.hpp"
#include "support/gateway_app.hpp"

namespace velun {
namespace {

// Scripted answers, one per turn, arriving in that many pieces of 1 KB each.
std::string piecesScript(std::initializer_list<int> turns, int delay_ms = 0) {
  Json replies = Json::array();
  for (const int pieces : turns) {
    Json text = Json::array();
    for (int n = 0; n < pieces; ++n) text.push_back(std::string(1023, static_cast<char>('a' + n % 26)) + "\n");
    replies.push_back({{"text", text}, {"delay_ms", delay_ms}});
  }
  return Json{{"replies", replies}}.dump();
}

// The page's side of the bridge: an event stream read on a thread of its own, every byte counted.
class PageStream {
 public:
  explicit PageStream(const BridgeServer& bridge) : client_("127.0.0.1", bridge.port()) {
    reader_ = std::thread([this, token = bridge.token()] {
      (void)client_.Get("/events", httplib::Headers{{"X-Velun-Token", token}}, [this](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        received_.append(data, size);
        return !done_;
      });
    });
  }
  ~PageStream() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    client_.stop();
    reader_.join();
  }

  std::string received() {
    std::lock_guard lock(mutex_);
    return received_;
  }

  // Waits until `marker` has arrived; yields everything read so far.
  std::string until(const std::string& marker) {
    for (int tries = 0; tries < 6000; ++tries) {
      {
        std::lock_guard lock(mutex_);
        if (received_.find(marker) != std::string::npos) return received_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "no " << marker;
    std::lock_guard lock(mutex_);
    return received_;
  }

 private:
  httplib::Client client_;
  std::thread reader_;
  std::mutex mutex_;
  std::string received_;
  bool done_ = false;
};

// The data of every `chat` frame in a stream's text.
std::vector<Json> chatFrames(const std::string& stream) {
  std::vector<Json> frames;
  const std::string head = "event: chat\ndata: ";
  for (size_t at = stream.find(head); at != std::string::npos; at = stream.find(head, at + 1)) {
    const size_t from = at + head.size();
    frames.push_back(Json::parse(stream.substr(from, stream.find('\n', from) - from)));
  }
  return frames;
}

class BridgeStreamTest : public ::testing::Test, public testing::GatewayApp {
 protected:
  void begin(const std::string& script) {
    start(script.c_str());
    bridge = std::make_unique<BridgeServer>(*app, platform);
    bridge->start();
  }
  void TearDown() override {
    if (bridge) bridge->stop();
  }

  // Returns once the page's stream is open: events published before would reach no one.
  void opened(PageStream& page) {
    for (int tries = 0; tries < 3000; ++tries) {
      app->state().publish({"notify", {{"title", "hello"}}});
      if (page.received().find("hello") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    FAIL() << "the event stream never opened";
  }

  std::unique_ptr<BridgeServer> bridge;
};

TEST_F(BridgeStreamTest, TheBytesSentGrowWithTheAnswerNotItsSquare) {
  struct Size {
    int pieces;
    size_t answer = 0;
    size_t sent = 0;
  };
  Size sizes[] = {{200}, {800}};
  begin(piecesScript({200, 800}));
  for (auto& size : sizes) {
    PageStream page(*bridge);
    opened(page);
    const Json result = call("sendChatReply", {{"text", "сахар 6,2"}});
    const std::string answer = result["text"];
    size.answer = answer.size();
    app->state().publish({"notify", {{"title", "end"}}});
    const std::vector<Json> frames = chatFrames(page.until("\"title\":\"end\""));
    for (const Json& frame : frames) size.sent += frame.dump().size();
    EXPECT_EQ(testing::assembledAnswer(frames), answer) << size.pieces;
    EXPECT_EQ(testing::assembledAnswer(frames, "html", "htmlAt"), answerHtml(answer)) << size.pieces;
  }
  for (const auto& size : sizes) {
    std::printf("[ stream   ] %d pieces of 1 KB: answer %zu bytes, chat events %zu bytes (%.2f per answer byte)\n",
                size.pieces, size.answer, size.sent, static_cast<double>(size.sent) / static_cast<double>(size.answer));
  }
  // The text and its HTML, each about once: four times the answer sends about four times the bytes.
  EXPECT_LT(sizes[1].sent, 3 * sizes[1].answer);
  EXPECT_LT(static_cast<double>(sizes[1].sent) / static_cast<double>(sizes[0].sent), 5.0);
}

}  // namespace
}  // namespace velun
