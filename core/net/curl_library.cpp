/*
 * Opens libcurl at run time and fills one table of function pointers for the whole process. load
 * records a problem as text, and curlLibrary turns that text into an HttpError on each call. The
 * library is never closed, because the pointers in the table lead into it.
 */
#include "core/net/curl_library.hpp"

#include <dlfcn.h>

#include <string>

#include "core/net/http_client.hpp"

namespace velun {
namespace {

// The name of the library's ABI, stable since 2006.
constexpr const char* kSoname = "libcurl.so.4";

struct Loaded {
  CurlLibrary api{};
  std::string failure;  // empty when the library is usable
};

// Fn is deduced from the slot, so the symbol is cast to exactly the type the field declares.
template <typename Fn>
bool bind(void* handle, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(dlsym(handle, name));
  return slot != nullptr;
}

Loaded load() {
  Loaded loaded;
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call; RTLD_LOCAL keeps the
  // library's names out of the lookup for others.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = dlerror();
    loaded.failure = std::string("не загружается библиотека ") + kSoname + (reason ? std::string(": ") + reason : "");
    return loaded;
  }
  CurlLibrary& api = loaded.api;
  CURLcode (*global_init)(long) = nullptr;
  // The chain stops at the first missing name and leaves later slots null, so the table is usable
  // only when failure is empty.
  const bool complete =
      bind(handle, "curl_global_init", global_init) && bind(handle, "curl_easy_init", api.easyInit) &&
      bind(handle, "curl_easy_setopt", api.easySetopt) && bind(handle, "curl_easy_getinfo", api.easyGetinfo) &&
      bind(handle, "curl_easy_cleanup", api.easyCleanup) && bind(handle, "curl_easy_strerror", api.easyStrerror) &&
      bind(handle, "curl_multi_init", api.multiInit) && bind(handle, "curl_multi_add_handle", api.multiAddHandle) &&
      bind(handle, "curl_multi_remove_handle", api.multiRemoveHandle) &&
      bind(handle, "curl_multi_perform", api.multiPerform) && bind(handle, "curl_multi_poll", api.multiPoll) &&
      bind(handle, "curl_multi_info_read", api.multiInfoRead) && bind(handle, "curl_multi_cleanup", api.multiCleanup) &&
      bind(handle, "curl_slist_append", api.slistAppend) && bind(handle, "curl_slist_free_all", api.slistFreeAll);
  if (!complete) {
    loaded.failure = std::string("в библиотеке ") + kSoname + " нет нужных функций";
    return loaded;  // the handle stays open: nothing else may load it differently later
  }
  // Not thread-safe by itself; run once here, before any handle exists.
  if (global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) loaded.failure = "библиотека libcurl не запустилась";
  return loaded;
}

}  // namespace

const CurlLibrary& curlLibrary() {
  // The language runs this once even when threads race. A failure is kept too, so later calls
  // throw without loading again.
  static const Loaded loaded = load();
  if (!loaded.failure.empty()) throw HttpError(HttpError::Kind::Network, "нет связи с сервером: " + loaded.failure);
  return loaded.api;
}

}  // namespace velun
