/*
 * Maps a libcurl result code to Russian text through one stateless switch, where codes with the
 * same meaning for the reader share a branch and the rest fall to a numbered default.
 */
#include "core/net/network_failure.hpp"

#include <curl/curl.h>

namespace velun {

std::string networkFailureText(int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  // Each branch continues this sentence, so the endings start in lower case and "он" in them
  // refers to the server named here.
  const std::string prefix = "нет связи с сервером: ";
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return prefix + "адрес не найден";
    case CURLE_COULDNT_CONNECT:
      return prefix + "он не принимает соединения";
    case CURLE_URL_MALFORMAT:
      return prefix + "неверный адрес";
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also what libcurl says of an answer that is not HTTP at all.
      return prefix + "неверный адрес или ответ не по протоколу HTTP";
    case CURLE_OPERATION_TIMEDOUT:
      return prefix + "время ожидания истекло";
    // Local causes, such as an unreadable CA file, get the same text as a certificate the server
    // failed with.
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return prefix + "не удалось установить защищённое соединение";
    case CURLE_GOT_NOTHING:
      return prefix + "он закрыл соединение, ничего не ответив";
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return prefix + "соединение оборвалось посреди ответа";
    case CURLE_SEND_ERROR:
      return prefix + "соединение оборвалось при отправке";
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return prefix + "он ответил не по протоколу HTTP";
    case CURLE_TOO_MANY_REDIRECTS:
      return prefix + "слишком много переадресаций";
    case CURLE_FILESIZE_EXCEEDED:
      return prefix + "ответ слишком большой";
    case CURLE_OUT_OF_MEMORY:
      return prefix + "не хватило памяти";
    // Zero (CURLE_OK) would also land here and read as a failure, so call this only after a failed
    // transfer. Code 23, a write callback that refused data, ends as "сбой сети (код 23)".
    default:
      // The code, not libcurl's English words: enough to look the failure up.
      return prefix + "сбой сети (код " + std::to_string(curl_code) + ")";
  }
}

}  // namespace velun
