/*
 * Runs HTTP requests through libcurl, either collecting the body or passing it on in chunks, with
 * repeats and cancellation. Both public methods lead to send, which calls attempt once per try;
 * attempt drives the transfer while onHeader and onBody fill one Transfer. Transport trouble is
 * thrown as HttpError, whereas an error status comes back as an ordinary response. Once a chunk
 * has reached the caller's handler, a failed try is not repeated.
 */
#include "core/net/http_client.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <memory>
#include <thread>

#include "core/net/curl_library.hpp"
#include "core/net/network_failure.hpp"

namespace velun {
namespace {

// The size test must come first, since std::equal here does not know where the right side ends.
// The casts matter because tolower is undefined for negative char values.
bool sameName(std::string_view left, std::string_view right) {
  return left.size() == right.size() && std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Compares only the start of the text, so a port or path may follow; https addresses do not match.
bool isLoopbackUrl(std::string_view url) {
  for (std::string_view prefix : {"http://127.", "http://localhost", "http://[::1]"}) {
    if (url.substr(0, prefix.size()) == prefix) return true;
  }
  return false;
}

// Other statuses, such as 404, are returned at once without a repeat.
bool retryableStatus(int status) { return status == 408 || status == 409 || status == 429 || status >= 500; }

// A handle exists only after curlLibrary has succeeded, so calling it again from a deleter does
// not throw.
struct CurlEasyDeleter {
  void operator()(CURL* easy) const { curlLibrary().easyCleanup(easy); }
};
struct CurlMultiDeleter {
  void operator()(CURLM* multi) const { curlLibrary().multiCleanup(multi); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curlLibrary().slistFreeAll(list); }
};

// What one attempt collects while curl runs it.
struct Transfer {
  CURL* easy = nullptr;
  // Null when the whole body is to be collected in the response.
  const ChunkHandler* onChunk = nullptr;
  HttpResponse response;
  bool delivered = false;  // some body went to the chunk handler: the attempt cannot be repeated
  bool clipped = false;    // an error body reached its limit and the rest was not read
  // Holds what the chunk handler threw until curl has returned and attempt can rethrow it.
  std::exception_ptr failure;
};

// An error answer to a streamed request is read for its message; its start says all there is.
constexpr size_t kErrorBodyBytes = 1024 * 1024;

// Curl calls this once per header line, not null-terminated. "Retry-After: 5" with its line ending
// is stored as the pair "Retry-After" and "5"; the closing blank line has no colon and is skipped.
// Returning anything but the full length would abort the transfer.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  if (line.substr(0, 5) == "HTTP/") {
    transfer->response.headers.clear();  // a new answer after an interim 1xx one
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer->response.headers.push_back(
        {std::string(trimmed(line.substr(0, colon))), std::string(trimmed(line.substr(colon + 1)))});
  }
  return size * count;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view chunk(data, size * count);
  // The status is needed before the first chunk is placed, because it decides between the handler
  // and the buffer.
  if (transfer->response.status == 0) {
    long status = 0;
    curlLibrary().easyGetinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
    transfer->response.status = static_cast<int>(status);
  }
  // With 1,000,000 bytes held and a chunk of 60,000, only 48,576 are added, which brings the body
  // to exactly 1,048,576. A chunk that just fits is not clipped.
  if (transfer->onChunk && !transfer->response.ok() && transfer->response.body.size() + chunk.size() > kErrorBodyBytes) {
    transfer->response.body.append(chunk.substr(0, kErrorBodyBytes - transfer->response.body.size()));
    transfer->clipped = true;
    return 0;  // makes curl stop reading
  }
  if (!transfer->onChunk || !transfer->response.ok()) {
    transfer->response.body.append(chunk);
    return chunk.size();
  }
  try {
    // Set before the call, so a handler that throws midway still counts as having received data.
    transfer->delivered = true;
    (*transfer->onChunk)(chunk);
  } catch (...) {
    // An exception must not travel through curl's C frames, so it is stored here.
    transfer->failure = std::current_exception();
    return 0;  // makes curl abort the transfer
  }
  return chunk.size();
}

// Runs one attempt on a multi handle, so a cancellation is noticed within one poll interval.
HttpResponse attempt(const HttpRequest& request, const ChunkHandler* on_chunk, const CancelToken* cancel,
                     bool& delivered) {
  const CurlLibrary& curl = curlLibrary();
  std::unique_ptr<CURL, CurlEasyDeleter> easy(curl.easyInit());
  std::unique_ptr<CURLM, CurlMultiDeleter> multi(curl.multiInit());
  if (!easy || !multi) throw HttpError(HttpError::Kind::Network, "нет связи с сервером: не удалось начать запрос");

  Transfer transfer;
  transfer.easy = easy.get();
  transfer.onChunk = on_chunk;

  curl_slist* raw_list = nullptr;
  for (const auto& header : request.headers) {
    raw_list = curl.slistAppend(raw_list, (header.name + ": " + header.value).c_str());
  }
  raw_list = curl.slistAppend(raw_list, "Expect:");  // no 100-continue round trip before a body
  std::unique_ptr<curl_slist, CurlListDeleter> header_list(raw_list);

  CURL* handle = easy.get();
  curl.easySetopt(handle, CURLOPT_URL, request.url.c_str());
  curl.easySetopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl.easySetopt(handle, CURLOPT_HTTPGET, 1L);
  } else if (request.method != "HEAD") {
    // Curl keeps this pointer without copying, so the request must outlive the attempt. The
    // explicit size lets a body contain zero bytes.
    curl.easySetopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl.easySetopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl.easySetopt(handle, CURLOPT_HTTPHEADER, header_list.get());
  curl.easySetopt(handle, CURLOPT_NOSIGNAL, 1L);
  // Covers the whole transfer, a stream still delivering included, and starts anew with each
  // attempt.
  curl.easySetopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl.easySetopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connectTimeout.count()));
  // A compressed stream would reach us only when the compressor flushes, so streams go uncompressed.
  if (!on_chunk) curl.easySetopt(handle, CURLOPT_ACCEPT_ENCODING, "");
  curl.easySetopt(handle, CURLOPT_TCP_NODELAY, 1L);
  curl.easySetopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easySetopt(handle, CURLOPT_USERAGENT, "velunor/" VELUN_VERSION);
  // A proxy from the environment must not see traffic meant for this machine.
  if (isLoopbackUrl(request.url)) curl.easySetopt(handle, CURLOPT_PROXY, "");
  curl.easySetopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl.easySetopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl.easySetopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl.easySetopt(handle, CURLOPT_WRITEDATA, &transfer);

  curl.multiAddHandle(multi.get(), handle);
  int running = 1;
  bool cancelled = false;
  // Completion is checked before cancellation, so an answer that has just finished is still
  // returned. The poll wakes early on network activity and otherwise after 50 ms.
  while (running) {
    if (curl.multiPerform(multi.get(), &running) != CURLM_OK) break;
    if (!running) break;
    if (cancel && cancel->cancelled()) {
      cancelled = true;
      break;
    }
    curl.multiPoll(multi.get(), nullptr, 0, 50, nullptr);
  }
  CURLcode result = CURLE_OK;
  int left = 0;
  // The result is read before the handle is removed, because the message does not survive the
  // removal.
  while (CURLMsg* message = curl.multiInfoRead(multi.get(), &left)) {
    if (message->msg == CURLMSG_DONE) result = message->data.result;
  }
  curl.multiRemoveHandle(multi.get(), handle);
  // Handed out before any throw below, since send consults it in its catch block.
  delivered = transfer.delivered;

  // Comes first because curl reports a handler's abort as a plain write error, which would hide
  // the real exception. Cancellation has its own flag, as an interrupted transfer leaves result at
  // CURLE_OK.
  if (transfer.failure) std::rethrow_exception(transfer.failure);
  if (cancelled) throw HttpError(HttpError::Kind::Cancelled, "запрос отменён");
  if (result == CURLE_OPERATION_TIMEDOUT) {
    throw HttpError(HttpError::Kind::Timeout, "нет связи с сервером: время ожидания истекло");
  }
  // Stopping at the body limit also surfaces as a write error; with clipped set it is expected,
  // and the shortened answer is returned.
  if (result != CURLE_OK && !(transfer.clipped && result == CURLE_WRITE_ERROR)) {
    throw HttpError(HttpError::Kind::Network, networkFailureText(result));
  }
  // An answer without a body, such as 204, never reaches onBody, so its status is fetched here.
  if (transfer.response.status == 0) {
    long status = 0;
    curl.easyGetinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
  }
  return std::move(transfer.response);
}

// How long to wait before the repeat: what the server asked for (at most a minute), else half a second.
std::chrono::milliseconds retryDelay(const HttpResponse& response) {
  const std::string after = response.header("retry-after");
  // "7" waits 7 seconds and "120" is held to 60. Taking three digits at most keeps stoi from
  // overflowing, and the date form of the header falls through to the default.
  if (!after.empty() && std::all_of(after.begin(), after.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
    return std::chrono::seconds(std::min(60, std::stoi(after.substr(0, 3))));
  }
  return std::chrono::milliseconds(500);
}

// Sleeps in 20 ms slices so that a cancellation cuts the wait short, and uses the steady clock so
// that clock changes do not stretch it.
void waitUnlessCancelled(std::chrono::milliseconds delay, const CancelToken* cancel) {
  const auto until = std::chrono::steady_clock::now() + delay;
  while (std::chrono::steady_clock::now() < until) {
    if (cancel && cancel->cancelled()) throw HttpError(HttpError::Kind::Cancelled, "запрос отменён");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HttpResponse send(const HttpRequest& request, const ChunkHandler* on_chunk, const CancelToken* cancel) {
  // With retries at 2 there are up to three attempts. When none are left, a retryable status is
  // returned as the response, while an HttpError is thrown on.
  for (int tries_left = request.retries;; --tries_left) {
    bool delivered = false;
    try {
      HttpResponse response = attempt(request, on_chunk, cancel, delivered);
      if (tries_left > 0 && retryableStatus(response.status)) {
        waitUnlessCancelled(retryDelay(response), cancel);
        continue;
      }
      return response;
    } catch (const HttpError& error) {
      // A cancellation raised during the wait inside the try block also arrives here and is passed
      // on. Exceptions from the chunk handler are usually of other types and leave without
      // entering this block.
      if (tries_left <= 0 || delivered || error.kind() == HttpError::Kind::Cancelled) throw;
      waitUnlessCancelled(std::chrono::milliseconds(500), cancel);
    }
  }
}

}  // namespace

// The first match wins, and a missing header looks the same as one with an empty value.
std::string HttpResponse::header(std::string_view name) const {
  auto found = std::find_if(headers.begin(), headers.end(), [&](const HttpHeader& h) { return sameName(h.name, name); });
  return found == headers.end() ? std::string() : found->value;
}

HttpResponse HttpClient::fetch(const HttpRequest& request, const CancelToken* cancel) const {
  return send(request, nullptr, cancel);
}

HttpResponse HttpClient::stream(const HttpRequest& request, const ChunkHandler& on_chunk,
                                const CancelToken* cancel) const {
  // Passing the address is enough because send returns only after the last chunk has been handled.
  return send(request, &on_chunk, cancel);
}

}  // namespace velun
