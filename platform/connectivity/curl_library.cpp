// SPDX-License-Identifier: MIT
// Loading libcurl on first use.
#include "platform/connectivity/curl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace tarnwick::connectivity {
namespace {

// The soname of libcurl's current ABI; multi_poll and multi_wakeup (7.68)
// and CURLOPT_PROTOCOLS_STR (7.85) are checked when it loads.
constexpr char kSoname[] = "libcurl.so.4";

struct Loaded {
  CurlLibrary library{};
  bool ready = false;
  std::string error;
};

template <typename Function>
bool Bind(void* handle, const char* name, Function* out, std::string* error) {
  void* symbol = dlsym(handle, name);
  if (!symbol) {
    *error = std::string(kSoname) + " has no " + name;
    return false;
  }
  *out = reinterpret_cast<Function>(symbol);
  return true;
}

void Load(Loaded* loaded) {
  // Never closed: checker threads may use it until the process ends.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    loaded->error = std::string("cannot load ") + kSoname + ": " + (why ? why : "unknown error");
    return;
  }
  CurlLibrary& l = loaded->library;
  std::string& e = loaded->error;
  const bool bound =
      Bind(handle, "curl_global_init", &l.global_init, &e) &&
      Bind(handle, "curl_easy_init", &l.easy_init, &e) &&
      Bind(handle, "curl_easy_setopt", &l.easy_setopt, &e) &&
      Bind(handle, "curl_easy_getinfo", &l.easy_getinfo, &e) &&
      Bind(handle, "curl_easy_perform", &l.easy_perform, &e) &&
      Bind(handle, "curl_easy_cleanup", &l.easy_cleanup, &e) &&
      Bind(handle, "curl_easy_strerror", &l.easy_strerror, &e) &&
      Bind(handle, "curl_slist_append", &l.slist_append, &e) &&
      Bind(handle, "curl_slist_free_all", &l.slist_free_all, &e) &&
      Bind(handle, "curl_multi_init", &l.multi_init, &e) &&
      Bind(handle, "curl_multi_add_handle", &l.multi_add_handle, &e) &&
      Bind(handle, "curl_multi_remove_handle", &l.multi_remove_handle, &e) &&
      Bind(handle, "curl_multi_perform", &l.multi_perform, &e) &&
      Bind(handle, "curl_multi_info_read", &l.multi_info_read, &e) &&
      Bind(handle, "curl_multi_poll", &l.multi_poll, &e) &&
      Bind(handle, "curl_multi_wakeup", &l.multi_wakeup, &e) &&
      Bind(handle, "curl_multi_cleanup", &l.multi_cleanup, &e) &&
      Bind(handle, "curl_share_init", &l.share_init, &e) &&
      Bind(handle, "curl_share_setopt", &l.share_setopt, &e) &&
      Bind(handle, "curl_share_cleanup", &l.share_cleanup, &e) &&
      Bind(handle, "curl_url", &l.url, &e) &&
      Bind(handle, "curl_url_set", &l.url_set, &e) &&
      Bind(handle, "curl_url_get", &l.url_get, &e) &&
      Bind(handle, "curl_url_cleanup", &l.url_cleanup, &e) &&
      Bind(handle, "curl_url_strerror", &l.url_strerror, &e) &&
      Bind(handle, "curl_free", &l.free, &e);
  if (!bound) return;
  // Looked up in libcurl's dependencies, where its TLS library is.
  l.ssl_ctx_set_keylog_callback = reinterpret_cast<void (*)(void*, void*)>(
      dlsym(handle, "SSL_CTX_set_keylog_callback"));
  curl_version_info_data* (*version)(CURLversion) = nullptr;
  if (!Bind(handle, "curl_version_info", &version, &e)) return;
  const curl_version_info_data* info = version(CURLVERSION_NOW);
  if (!info || info->version_num < 0x075500) {
    e = std::string(kSoname) + " is older than 7.85 (" + (info ? info->version : "?") + ")";
    return;
  }
  if (l.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    e = std::string(kSoname) + " cannot be initialised";
    return;
  }
  loaded->ready = true;
}

}  // namespace

const CurlLibrary* Curl(std::string* error) {
  // Never destroyed: checker threads may use it while the process exits.
  static Loaded* loaded = new Loaded();
  static std::once_flag once;
  std::call_once(once, [] { Load(loaded); });
  if (!loaded->ready) {
    if (error) *error = loaded->error;
    return nullptr;
  }
  return &loaded->library;
}

void StartLoadingCurl() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Never destroyed; joined at exit, so that a load under way never runs
    // into the exit handlers.
    static std::atomic<std::thread*> loader{nullptr};
    const auto join = [] {
      if (std::thread* thread = loader.load(); thread && thread->joinable()) thread->join();
    };
    if (std::atexit(join) != 0) return;
    try {
      loader.store(new std::thread([] { Curl(); }));
    } catch (...) {
      // No thread: Curl() loads it when it is first asked for.
    }
  });
}

}  // namespace tarnwick::connectivity
