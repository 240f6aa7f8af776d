// SPDX-License-Identifier: MIT
// libcurl, loaded when the first check is set up: a program that checks
// nothing never loads it and its many dependencies (which would cost every
// listing several milliseconds of start-up).
#pragma once

#include <curl/curl.h>

#include <string>

namespace tarnwick::connectivity {

struct CurlLibrary {
  CURLcode (*global_init)(long flags);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL* easy, CURLoption option, ...);
  CURLcode (*easy_getinfo)(CURL* easy, CURLINFO info, ...);
  CURLcode (*easy_perform)(CURL* easy);
  void (*easy_cleanup)(CURL* easy);
  const char* (*easy_strerror)(CURLcode code);
  curl_slist* (*slist_append)(curl_slist* list, const char* text);
  void (*slist_free_all)(curl_slist* list);
  CURLM* (*multi_init)();
  CURLMcode (*multi_add_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_remove_handle)(CURLM* multi, CURL* easy);
  CURLMcode (*multi_perform)(CURLM* multi, int* running);
  CURLMsg* (*multi_info_read)(CURLM* multi, int* left);
  CURLMcode (*multi_poll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeoutMs,
                          int* ready);
  CURLMcode (*multi_wakeup)(CURLM* multi);
  CURLMcode (*multi_cleanup)(CURLM* multi);
  CURLSH* (*share_init)();
  CURLSHcode (*share_setopt)(CURLSH* share, CURLSHoption option, ...);
  CURLSHcode (*share_cleanup)(CURLSH* share);
  CURLU* (*url)();
  CURLUcode (*url_set)(CURLU* url, CURLUPart part, const char* content, unsigned flags);
  CURLUcode (*url_get)(const CURLU* url, CURLUPart part, char** content, unsigned flags);
  void (*url_cleanup)(CURLU* url);
  const char* (*url_strerror)(CURLUcode code);
  void (*free)(void* pointer);
  // OpenSSL's SSL_CTX_set_keylog_callback, from libcurl's TLS library;
  // null when it has none.
  void (*ssl_ctx_set_keylog_callback)(void* context, void* callback);
};

// libcurl (libcurl.so.4), loaded and initialised once for the process;
// null when it cannot be, with *error saying why (the first caller's).
const CurlLibrary* Curl(std::string* error = nullptr);

// Starts that load on a thread of its own (once), so that a program that
// will check soon has it done while it reads the kernel's tables; Curl()
// waits for a load under way. Loads nothing when no thread can be had.
void StartLoadingCurl();

}  // namespace tarnwick::connectivity
