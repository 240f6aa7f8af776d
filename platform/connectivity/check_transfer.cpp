// SPDX-License-Identifier: MIT
// One connectivity check as a libcurl transfer, and how its outcome reads.
#include "platform/connectivity/check_transfer.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/connectivity/name_query.h"
#include "platform/connectivity/shown_bytes.h"

namespace tarnwick::connectivity {
namespace {

// Runs a single HTTP GET through libcurl and judges the answer. Make builds a CheckTransfer whose
// handle holds all options; the caller drives that handle, OnBody collects the body while it runs,
// and Outcome reads status, body and redirect afterwards. CheckOnce does these steps on the
// calling thread. The handle keeps raw pointers to the object's error buffer, header list and the
// object itself, so the CheckTransfer must outlive the transfer.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A Location as it is kept: a URI, so a byte outside printable ASCII is
// percent-encoded; at most kMaxPortalLength bytes.
std::string PortalOf(std::string_view location) {
  std::string portal;
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : location) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      if (portal.size() + 1 > kMaxPortalLength) break;
      portal += c;
    } else {
      if (portal.size() + 3 > kMaxPortalLength) break;
      portal += '%';
      portal += kHex[byte >> 4];
      portal += kHex[byte & 0xF];
    }
  }
  return portal;
}

// SSLKEYLOGFILE, which libcurl's TLS library honours, is not: no check's
// keys are written anywhere.
using KeylogSetter = void (*)(void* context, void* callback);

CURLcode NoKeyLog(CURL*, void* context, void* setter) {
  reinterpret_cast<KeylogSetter>(setter)(context, nullptr);
  return CURLE_OK;
}

}  // namespace

// Takes off a twentieth of the timeout, held between 100 and 500 ms: 1 s gives 900 ms (50 raised
// to 100), 5 s gives 4750 ms, 30 s gives 29500 ms (1500 cut to 500).
std::chrono::milliseconds CheckBudget(std::chrono::seconds timeout) {
  const std::chrono::milliseconds whole = timeout;
  const std::chrono::milliseconds margin =
      std::clamp(whole / 20, std::chrono::milliseconds(100), std::chrono::milliseconds(500));
  return whole - margin;
}

bool InitCurlOnce(std::string* error) { return Curl(error) != nullptr; }

std::unique_ptr<CheckTransfer> CheckTransfer::Make(const ConnectivityConfig& config,
                                                   const CheckTarget& target, const CheckRoute& route,
                                                   const CheckSettings& settings) {
  const CurlLibrary* curl = Curl();
  if (!curl) return nullptr;
  std::unique_ptr<CheckTransfer> transfer(new CheckTransfer());
  transfer->curl_ = curl;
  transfer->easy_ = curl->easy_init();
  if (!transfer->easy_) return nullptr;
  transfer->expected_ = config.response;
  CURL* easy = transfer->easy_;
  const long budget = std::max(1L, static_cast<long>(route.budget.count()));
  transfer->note_ = route.note;
  const std::string interface = "if!" + target.interface;
  long resolve = CURL_IPRESOLVE_WHATEVER;
  if (target.family == AF_INET) resolve = CURL_IPRESOLVE_V4;
  if (target.family == AF_INET6) resolve = CURL_IPRESOLVE_V6;
  transfer->headers_ = curl->slist_append(nullptr, "Cache-Control: no-cache");
  if (!transfer->headers_) return nullptr;

  bool ok = true;
  auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
  if (!route.addresses.empty()) {
    // The link's answer, in a name cache of this transfer's own (another
    // network's answer for the same name stays out of it).
    std::string entry = route.uri.host + ":" + std::to_string(route.uri.port) + ":";
    for (std::size_t i = 0; i < route.addresses.size(); ++i) {
      const std::string& address = route.addresses[i];
      entry += (i ? "," : "") + (address.find(':') != std::string::npos ? "[" + address + "]" : address);
    }
    transfer->resolve_ = curl->slist_append(nullptr, entry.c_str());
    transfer->names_ = curl->share_init();
    if (!transfer->resolve_ || !transfer->names_) return nullptr;
    ok = ok && curl->share_setopt(transfer->names_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS) == CURLSHE_OK;
    set(curl->easy_setopt(easy, CURLOPT_SHARE, transfer->names_));
    set(curl->easy_setopt(easy, CURLOPT_RESOLVE, transfer->resolve_));
  }
  set(curl->easy_setopt(easy, CURLOPT_URL, config.uri.c_str()));
  set(curl->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
  set(curl->easy_setopt(easy, CURLOPT_HTTPGET, 1L));
  // A redirect is the answer (a portal's), never followed.
  set(curl->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L));
  // Out through this interface only, in the family of its internet route;
  // no proxy from the environment, which would leave through another.
  if (!target.interface.empty()) set(curl->easy_setopt(easy, CURLOPT_INTERFACE, interface.c_str()));
  set(curl->easy_setopt(easy, CURLOPT_IPRESOLVE, resolve));
  set(curl->easy_setopt(easy, CURLOPT_PROXY, ""));
  // Every check asks afresh: no connection, name or TLS session of an
  // earlier one (which may have left through another link) is used again.
  set(curl->easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L));
  set(curl->easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L));
  set(curl->easy_setopt(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L));
  set(curl->easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L));
  set(curl->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
  set(curl->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
  if (!settings.caFile.empty()) set(curl->easy_setopt(easy, CURLOPT_CAINFO, settings.caFile.c_str()));
  if (curl->ssl_ctx_set_keylog_callback) {
    set(curl->easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &NoKeyLog));
    set(curl->easy_setopt(easy, CURLOPT_SSL_CTX_DATA,
                          reinterpret_cast<void*>(curl->ssl_ctx_set_keylog_callback)));
  }
  // The whole within the budget, however slowly the answer moves.
  set(curl->easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, budget));
  set(curl->easy_setopt(easy, CURLOPT_TIMEOUT_MS, budget));
  set(curl->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
  set(curl->easy_setopt(easy, CURLOPT_USERAGENT, "tarnwick-connectivity/1"));
  set(curl->easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers_));
  set(curl->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CheckTransfer::OnBody));
  set(curl->easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get()));
  set(curl->easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_));
  if (!ok) return nullptr;
  return transfer;
}

CheckTransfer::~CheckTransfer() {
  if (easy_) curl_->easy_cleanup(easy_);
  if (names_) curl_->share_cleanup(names_);
  if (headers_) curl_->slist_free_all(headers_);
  if (resolve_) curl_->slist_free_all(resolve_);
}

std::size_t CheckTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
  auto* transfer = static_cast<CheckTransfer*>(self);
  const std::size_t bytes = size * count;
  const std::string& expected = transfer->expected_;
  std::string& body = transfer->body_;
  // Judged as soon as the body tells: another status than 200, any byte
  // where none is expected, a byte that differs from the expected answer,
  // or all of it. A short count makes libcurl end the transfer there.
  long status = 0;
  transfer->curl_->easy_getinfo(transfer->easy_, CURLINFO_RESPONSE_CODE, &status);
  const std::size_t enough = std::max<std::size_t>(expected.size(), 1);
  body.append(data, std::min(bytes, enough - body.size()));
  const std::size_t common = std::min(body.size(), expected.size());
  const bool differs = status != 200 || (expected.empty() && !body.empty()) ||
                       body.compare(0, common, expected, 0, common) != 0;
  if (!differs && body.size() < enough) return bytes;
  transfer->judged_ = true;
  return 0;
}

NetworkReachability CheckTransfer::Outcome(CURLcode result, std::string* detail) const {
  NetworkReachability outcome;
  const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && judged_);
  if (!answered) {
    outcome.state = Reachability::kLimited;
    if (detail) {
      *detail = ShownBytes(error_[0] ? error_ : curl_->easy_strerror(result));
      if (!note_.empty()) *detail += "; " + note_;
    }
    return outcome;
  }
  long status = 0;
  curl_->easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  const bool expected = expected_.empty()
                            ? status == 204 || (status == 200 && body_.empty())
                            : status == 200 && StartsWith(body_, expected_);
  outcome.state = expected ? Reachability::kFull : Reachability::kPortal;
  if (!expected) {
    char* location = nullptr;
    if (curl_->easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
      outcome.portal = PortalOf(location);
    }
  }
  if (detail) {
    *detail = "HTTP " + std::to_string(status) + ", " + std::to_string(body_.size()) +
              (judged_ ? " bytes read" : " bytes");
    if (!outcome.portal.empty()) *detail += ", Location " + ShownBytes(outcome.portal);
    if (!note_.empty()) *detail += "; " + note_;
  }
  return outcome;
}

NetworkReachability Unresolved(const CheckRoute& route, const CheckTarget& target,
                               const std::string& problem, std::string* detail) {
  if (detail) {
    *detail = "cannot resolve " + ShownBytes(route.uri.host) + " through " + target.interface + ": " +
              problem + (route.note.empty() ? "" : "; " + route.note);
  }
  return {Reachability::kLimited, {}};
}

NetworkReachability CheckOnce(const ConnectivityConfig& config, const CheckTarget& target,
                              const CheckSettings& settings, std::string* detail) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + CheckBudget(config.timeout);
  CheckRoute route;
  if (std::string problem = ParseUri(config.uri, &route.uri); !problem.empty()) {
    if (detail) *detail = problem;
    return {Reachability::kLimited, {}};
  }
  if (!route.uri.literal) {
    std::string problem;
    std::unique_ptr<ResolvedBus> bus = ResolvedBus::Open();
    std::unique_ptr<NameQuery> query = NameQuery::Start(
        route.uri.host, target.interface, target.family, CheckBudget(config.timeout), bus.get(), &problem);
    while (query && !query->answer().done && Clock::now() < deadline) {
      std::vector<curl_waitfd> waits;
      long long waitMs =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (bus) bus->AddWaits(&waits, &waitMs);
      const std::size_t queryAt = waits.size();
      query->AddWaits(&waits, &waitMs);
      std::vector<pollfd> polled;
      for (const curl_waitfd& wait : waits) polled.push_back({wait.fd, static_cast<short>(wait.events), 0});
      poll(polled.data(), polled.size(), static_cast<int>(std::max(0LL, waitMs)));
      for (std::size_t i = 0; i < polled.size(); ++i) waits[i].revents = polled[i].revents;
      if (bus) bus->Process(waits, 0);
      query->Process(waits, queryAt);
    }
    if (query) route.note = query->answer().note;
    if (query && query->answer().done) {
      problem = query->answer().problem;
      route.addresses = query->answer().addresses;
    } else if (query) {
      problem = "timed out";
    }
    if (route.addresses.empty()) return Unresolved(route, target, problem, detail);
  }
  route.budget = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  std::unique_ptr<CheckTransfer> transfer = CheckTransfer::Make(config, target, route, settings);
  if (!transfer) {
    if (detail) *detail = "libcurl refused the check's options";
    return {Reachability::kLimited, {}};
  }
  return transfer->Outcome(Curl()->easy_perform(transfer->handle()), detail);
}

}  // namespace tarnwick::connectivity
