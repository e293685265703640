#include "host/bridge/bridge_server.hpp"

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/app/rpc_operations.hpp"
#include "core/common/crypto.hpp"
#include "core/common/errors.hpp"
#include "core/storage/database.hpp"
#include "host/bridge/ui_assets.hpp"

namespace velun {
namespace {

constexpr const char* kCookie = "velun_token";

std::string cookieValue(const httplib::Request& req, const std::string& name) {
  const std::string header = req.get_header_value("Cookie");
  size_t pos = 0;
  while (pos < header.size()) {
    size_t end = header.find(';', pos);
    if (end == std::string::npos) end = header.size();
    std::string pair = header.substr(pos, end - pos);
    pair.erase(0, pair.find_first_not_of(' '));
    if (pair.rfind(name + "=", 0) == 0) return pair.substr(name.size() + 1);
    pos = end + 1;
  }
  return {};
}

void sendError(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_content(Json{{"error", message}}.dump(), "application/json; charset=utf-8");
}

// One open event stream: the events it has not sent yet.
struct EventQueue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::string> frames;
  bool closed = false;

  void push(std::string frame) {
    {
      std::lock_guard lock(mutex);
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
    if (stopping) queue->closed = true;
    queues.push_back(queue);
  }
  void closeAll() {
    std::lock_guard lock(mutex);
    stopping = true;
    for (auto& weak : queues) {
      if (auto queue = weak.lock()) {
        {
          std::lock_guard queue_lock(queue->mutex);
          queue->closed = true;
        }
        queue->ready.notify_all();
      }
    }
  }
};

namespace {

std::string sseFrame(const AppEvent& event) { return "event: " + event.name + "\ndata: " + event.data.dump() + "\n\n"; }

}  // namespace

BridgeServer::BridgeServer(AppCore& app, Platform& platform)
    : app_(app), platform_(platform), server_(std::make_unique<httplib::Server>()),
      streams_(std::make_shared<EventStreams>()),
      token_(base64UrlEncode(randomBytes(32))) {
  routes();
}

BridgeServer::~BridgeServer() { stop(); }

std::string BridgeServer::entryUrl() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/?t=" + token_;
}

void BridgeServer::start() {
  server_->set_tcp_nodelay(true);
  server_->set_keep_alive_max_count(1000);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("не удалось занять порт на 127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // Bound already, so connections queue up; wait only until the accept loop runs.
  for (int waited = 0; !server_->is_running() && waited < 5000; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void BridgeServer::stop() {
  streams_->closeAll();
  if (server_) server_->stop();
  if (thread_.joinable()) thread_.join();
}

void BridgeServer::routes() {
  server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string port = std::to_string(port_);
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
    // The entry address trades the token for a cookie and leaves the address bar at once.
    if (req.method == "GET" && req.has_param("t")) {
      if (!constantTimeEqual(req.get_param_value("t"), token_)) {
        sendError(res, 403, "нет доступа");
        return httplib::Server::HandlerResponse::Handled;
      }
      res.set_header("Set-Cookie", std::string(kCookie) + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
      res.set_redirect(req.path.empty() ? "/" : req.path);
      res.set_header("Cache-Control", "no-store");
      return httplib::Server::HandlerResponse::Handled;
    }
    std::string given = cookieValue(req, kCookie);
    if (given.empty()) given = req.get_header_value("X-Velun-Token");
    if (!constantTimeEqual(given, token_)) {
      sendError(res, 403, "нет доступа");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server_->Post(R"(/rpc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Cache-Control", "no-store");
    const RpcOperation* operation = findRpcOperation(req.matches[1].str());
    if (!operation) return sendError(res, 404, "нет такой операции");
    Json args = req.body.empty() ? Json::object() : Json::parse(req.body, nullptr, false);
    if (args.is_discarded()) return sendError(res, 400, "тело запроса — не JSON");
    RpcContext context{app_, platform_};
    try {
      res.set_content(operation->handler(context, args).dump(), "application/json; charset=utf-8");
    } catch (const UserError& error) {
      sendError(res, 400, error.what());
    } catch (const ApiError& error) {
      sendError(res, error.status(), error.what());
    } catch (const std::logic_error& error) {
      sendError(res, 503, error.what());
    } catch (const std::exception& error) {
      sendError(res, 500, error.what());
    }
  });

  server_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    auto queue = std::make_shared<EventQueue>();
    streams_->add(queue);
    const int listener = app_.state().subscribe([queue](const AppEvent& event) { queue->push(sseFrame(event)); });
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
        [this, listener](bool) { app_.state().unsubscribe(listener); });
  });

  server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
    const UiAsset& asset = findUiAsset(req.path);
    // The document may change between launches; the hashed assets never do.
    res.set_header("Cache-Control", asset.path == "/index.html" ? "no-store" : "max-age=31536000, immutable");
    if (req.get_header_value("Accept-Encoding").find("gzip") != std::string::npos) {
      // A sized provider goes out as is: the server would gzip a plain body a second time.
      res.set_header("Content-Encoding", "gzip");
      res.set_content_provider(asset.gzipSize, std::string(asset.mime),
                               [&asset](size_t offset, size_t length, httplib::DataSink& sink) {
                                 return sink.write(reinterpret_cast<const char*>(asset.gzip) + offset, length);
                               });
    } else {
      res.set_content(inflateAsset(asset), std::string(asset.mime));
    }
  });
}

}  // namespace velun
