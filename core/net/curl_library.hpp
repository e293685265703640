#pragma once

#include <curl/curl.h>

namespace velun {

/// libcurl's entry points, loaded the first time a request is made. Linked at start, the library
/// and its chain (TLS, LDAP, SSH, RTMP) made the dynamic loader bind thousands of symbols more before
/// the window could open, for a client that the first screen never uses.
struct CurlLibrary {
  CURL* (*easyInit)();
  CURLcode (*easySetopt)(CURL*, CURLoption, ...);
  CURLcode (*easyGetinfo)(CURL*, CURLINFO, ...);
  void (*easyCleanup)(CURL*);
  const char* (*easyStrerror)(CURLcode);
  CURLM* (*multiInit)();
  CURLMcode (*multiAddHandle)(CURLM*, CURL*);
  CURLMcode (*multiRemoveHandle)(CURLM*, CURL*);
  CURLMcode (*multiPerform)(CURLM*, int*);
  CURLMcode (*multiPoll)(CURLM*, curl_waitfd*, unsigned int, int, int*);
  CURLMsg* (*multiInfoRead)(CURLM*, int*);
  CURLMcode (*multiCleanup)(CURLM*);
  curl_slist* (*slistAppend)(curl_slist*, const char*);
  void (*slistFreeAll)(curl_slist*);
};

/// The library, loaded and initialised once for the whole process, whichever thread asks first.
/// Throws HttpError (network) with the loader's reason when the library cannot be loaded.
[[nodiscard]] const CurlLibrary& curlLibrary();

}  // namespace velun
