#include "host/bridge/bridge_server.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/app/rpc_dispatch.hpp"
#include "core/common/crypto.hpp"
#include "core/common/json_read.hpp"
#include "core/net/http_server.hpp"
#include "host/bridge/ui_assets.hpp"

namespace velun {
namespace {

constexpr const char* kNoTokenTitle = "Откройте ссылку, которую показало приложение";
constexpr const char* kNoTokenText =
    "В адресе нет ключа доступа: он приходит только в этой ссылке и меняется при каждом запуске. Ссылку "
    "печатает «velunor --serve» при запуске, а ссылку уже запущенного напечатает «velunor --address».";

void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(dumpJson(Json{{"error", message}}), "application/json; charset=utf-8");
}

// One open event stream: the events it has not sent yet.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> frames;
  // Guarded by mutex. Once set, the provider ends the stream and leaves any queued frames unsent.
  bool closed = false;

  void push(std::string frame) {
    {
      std::lock_guard lock(mutex);
      // The size is tested before the append, so up to 1001 frames can wait; beyond that the
      // oldest is dropped.
      if (frames.size() > 1000) frames.pop_front();  // a stalled page must not grow us without bound
      frames.push_back(std::move(frame));
    }
    ready.notify_one();
  }
};

}  // namespace

// The open event streams, so stopping the server can end them instead of waiting for their next ping.
struct BridgeServer::EventStreams {
  std::mutex mutex;
  std::vector<std::weak_ptr<EventQueue>> queues;
  bool stopping = false;

  void add(const std::shared_ptr<EventQueue>& queue) {
    std::lock_guard lock(mutex);
    // A stream that registers after closeAll() has run would miss its wake-up, so it starts out
    // closed and ends on the provider's first call.
    if (stopping) queue->closed = true;
    queues.push_back(queue);
  }
  void closeAll() {
    std::lock_guard lock(mutex);
    stopping = true;
    for (auto& weak : queues) {
      if (auto queue = weak.lock()) {
        {
          // Setting the flag under the queue's own mutex keeps a provider from missing the wake-up
          // between testing its condition and falling asleep.
          std::lock_guard queue_lock(queue->mutex);
          queue->closed = true;
        }
        queue->ready.notify_all();
      }
    }
  }
};

namespace {

// An event "notify" with data {"a":1} becomes "event: notify", then "data: {"a":1}", then a blank
// line that ends the frame. The JSON has to stay on one line, since a raw newline would cut the
// data field short.
std::string sseFrame(const AppEvent& event) { return "event: " + event.name + "\ndata: " + dumpJson(event.data) + "\n\n"; }

}  // namespace

BridgeServer::BridgeServer(AppCore& app, Platform& platform)
    : app_(app), platform_(platform), streams_(std::make_shared<EventStreams>()),
      token_(base64UrlEncode(randomBytes(32))) {
  routes();
}

BridgeServer::~BridgeServer() { stop(); }

std::string BridgeServer::entryUrl() const {
  return "http://127.0.0.1:" + std::to_string(port()) + "/#t=" + token_;
}

void BridgeServer::start() { (void)http_.listen("127.0.0.1"); }

void BridgeServer::stop() {
  streams_->closeAll();
  http_.stop();
}

void BridgeServer::routes() {
  // The page's connections carry the token: however many sockets others hold, they are never the ones
  // closed to make room.
  http_.trustWhen([this](const httplib::Request& req) {
    return constantTimeEqual(req.get_header_value("X-Velun-Token"), token_);
  });
  http_.routes().set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string port = std::to_string(this->port());
    const std::string host = req.get_header_value("Host");
    if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
      sendError(res, 403, "чужой адрес");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.has_header("Origin")) {
      const std::string origin = req.get_header_value("Origin");
      if (origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
        sendError(res, 403, "чужая страница");
        return httplib::Server::HandlerResponse::Handled;
      }
    }
    // The page's own files carry nothing secret; everything that reaches the core needs the token,
    // which the page sends as a header only (a cookie would go to every port of this host).
    const bool to_core = req.path.rfind("/rpc/", 0) == 0 || req.path == "/events";
    if (to_core && !constantTimeEqual(req.get_header_value("X-Velun-Token"), token_)) {
      // Most often an address kept from an earlier launch, or typed without its fragment: the page
      // says how to get the right one instead of showing a failure.
      res.status = 403;
      res.set_content(dumpJson(Json{{"error", kNoTokenText}, {"title", kNoTokenTitle}}), "application/json; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  http_.routes().Post(R"(/rpc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    RpcContext context{app_, platform_};
    const RpcAnswer answer = callRpc(context, req.matches[1].str(), req.body);
    res.status = answer.status;
    res.set_content(answer.body, "application/json; charset=utf-8");
  });

  http_.routes().Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto queue = std::make_shared<EventQueue>();
    streams_->add(queue);
    // A turn already streaming hands this page its whole answer first; later events carry only changes.
    const int listener = app_.answer().subscribe([queue](const AppEvent& event) { queue->push(sseFrame(event)); });
    platform_.pageListening(true);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream",
        [queue](size_t, httplib::DataSink& sink) {
          std::unique_lock lock(queue->mutex);
          if (!queue->ready.wait_for(lock, std::chrono::seconds(15),
                                     [&] { return !queue->frames.empty() || queue->closed; })) {
            lock.unlock();
            return sink.write(": ping\n\n", 9);  // finds out when the page has gone
          }
          if (queue->closed) return false;
          std::string batch;
          while (!queue->frames.empty()) {
            batch += queue->frames.front();
            queue->frames.pop_front();
          }
          lock.unlock();
          return sink.write(batch.data(), batch.size());
        },
        [this, listener](bool) {
          app_.state().unsubscribe(listener);
          platform_.pageListening(false);
        });
  });

  http_.routes().Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const UiAsset& asset = findUiAsset(req.path);
    // The document may change between launches; the hashed assets never do.
    res.set_header("Cache-Control", asset.path == "/index.html" ? "no-store" : "max-age=31536000, immutable");
    const bool acceptsGzip = req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos;
    if (asset.gzipped && !acceptsGzip) {
      res.set_content(inflateAsset(asset), std::string(asset.mime));
      return;
    }
    // A sized provider goes out as is: the server would gzip a plain body a second time.
    if (asset.gzipped) res.set_header("Content-Encoding", "gzip");
    res.set_content_provider(asset.dataSize, std::string(asset.mime),
                             [&asset](size_t offset, size_t length, httplib::DataSink& sink) {
                               return sink.write(reinterpret_cast<const char*>(asset.data) + offset, length);
                             });
  });
}

}  // namespace velun
