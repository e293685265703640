/*
 * Stands between devices and a relay and turns each POST into a little unreliable network. The
 * handler rebuilds the request, draws its faults from the seeded generator, passes it on through
 * send(), lets the item spoiler and then the rewrite alter the answer, and returns that answer or
 * a 502. One mutex guards the generator, the settings and both request lists, and it is released
 * while waiting, sending or running a hook, so requests can overlap. setTarget() has to come
 * before the first request, because stored requests carry only a path and query.
 */
#include "site/fault_proxy.hpp"

#include <httplib.h>

#include <chrono>
#include <thread>

namespace velun::testing {
namespace {

constexpr const char* kForwardedHeaders[] = {"Content-Type", "X-Group", "X-Device", "X-Ts", "X-Sig", "X-Auth-Key"};

// A body that is not a JSON object with an "items" array passes through untouched. Otherwise the
// array is rebuilt from the items the spoiler accepts: with items 1, 2, 3 and false for 2, the
// page holds 1 and 3 and its other members stay as they were.
void spoilItems(const FaultProxy::ItemSpoiler& spoiler, const std::string& puller, HttpResponse& answer) {
  Json page = Json::parse(answer.body, nullptr, false);
  if (!page.is_object() || !page.contains("items") || !page["items"].is_array()) return;
  Json kept = Json::array();
  for (Json& item : page["items"]) {
    if (spoiler(puller, item)) kept.push_back(std::move(item));
  }
  page["items"] = std::move(kept);
  answer.body = page.dump();
}

}  // namespace

FaultProxy::FaultProxy(unsigned seed) : random_(seed) {
  server_.routes().Post("/", [this](const httplib::Request& req, httplib::Response& res) {
    const std::string action = req.get_param_value("a");
    std::vector<HttpHeader> headers;
    for (const char* name : kForwardedHeaders) {
      if (req.has_header(name)) headers.push_back({name, req.get_header_value(name)});
    }
    const HttpRequest request = forwarded(action, headers, req.body);
    int delay = 0;
    bool drop_request = false, drop_answer = false, duplicate = false;
    std::optional<HttpRequest> replay;
    {
      // All draws happen under one lock because concurrent handlers share the generator. A fault
      // with chance 0 draws nothing, so the same seed repeats a run only with the same faults and
      // the same order of requests.
      std::lock_guard lock(mutex_);
      delay = faults_.maxDelayMs > 0 ? std::uniform_int_distribution<int>(0, faults_.maxDelayMs)(random_) : 0;
      drop_request = chance(faults_.dropRequest);
      drop_answer = chance(faults_.dropAnswer);
      duplicate = chance(faults_.duplicate);
      // The replay is picked before the current push is stored, so a request is never chosen as
      // its own replay. Pushes are stored even when their own forwarding is dropped, so a replay
      // may be the first time the relay hears one.
      if (!pushes_.empty() && chance(faults_.replayOld)) {
        replay = pushes_[std::uniform_int_distribution<size_t>(0, pushes_.size() - 1)(random_)];
      }
      if (action == "push") pushes_.push_back(request);
    }
    if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    if (replay) send("push", *replay);
    HttpResponse answer;
    if (!drop_request) {
      answer = send(action, request);
      // The device hears the second answer, which shows how the relay treats a repeat.
      if (duplicate) answer = send(action, request);
    }
    Rewrite rewrite;
    ItemSpoiler spoiler;
    {
      // The hooks are copied out and called without the lock, so a hook may itself call the
      // proxy's setters; the mutex is not recursive.
      std::lock_guard lock(mutex_);
      rewrite = rewrite_;
      spoiler = spoiler_;
    }
    if (spoiler && action == "pull" && answer.status == 200) spoilItems(spoiler, req.get_header_value("X-Device"), answer);
    if (rewrite && answer.status != 0) rewrite(action, answer);
    // This check follows the rewrite, so a rewrite that sets the status to 0 also ends as a 502.
    if (drop_request || drop_answer || answer.status == 0) {
      res.status = 502;
      res.set_content("{\"error\":\"прокси: обрыв связи\"}", "application/json");
      return;
    }
    res.status = answer.status;
    res.set_content(answer.body, "application/json");
  });
  server_.listen("127.0.0.1", 0);
}

FaultProxy::~FaultProxy() { server_.stop(); }

std::string FaultProxy::url() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }

void FaultProxy::setTarget(const std::string& url) {
  std::lock_guard lock(mutex_);
  target_ = url;
}

void FaultProxy::setFaults(const Faults& faults) {
  std::lock_guard lock(mutex_);
  faults_ = faults;
}

void FaultProxy::setRewrite(Rewrite rewrite) {
  std::lock_guard lock(mutex_);
  rewrite_ = std::move(rewrite);
}

void FaultProxy::setItemSpoiler(ItemSpoiler spoiler) {
  std::lock_guard lock(mutex_);
  spoiler_ = std::move(spoiler);
}

std::vector<SeenRequest> FaultProxy::seen() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

HttpRequest FaultProxy::forwarded(const std::string& action, const std::vector<HttpHeader>& headers,
                                  const std::string& body) const {
  HttpRequest request;
  request.method = "POST";
  request.url = "/?a=" + action;  // the relay's address is taken when sent: it may have moved
  request.headers = headers;
  request.body = body;
  request.timeout = std::chrono::seconds(30);
  request.connectTimeout = std::chrono::seconds(5);
  return request;
}

// Joins the target at the moment of sending, so a replay of an old push goes to the relay in use
// now. The attempt is recorded once it has ended, with status 0 when fetching threw, so
// overlapping requests are listed in the order they finished.
HttpResponse FaultProxy::send(const std::string& action, const HttpRequest& request) {
  HttpRequest out = request;
  {
    std::lock_guard lock(mutex_);
    out.url = target_ + request.url;
  }
  HttpResponse answer;
  try {
    answer = HttpClient().fetch(out);
  } catch (const std::exception&) {
    answer.status = 0;  // the relay is down (restarting)
  }
  std::lock_guard lock(mutex_);
  seen_.push_back({action, request.body, answer.status});
  return answer;
}

// The caller must hold the mutex, since a draw changes the shared generator.
bool FaultProxy::chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(random_) < p; }

}  // namespace velun::testing
