// SPDX-License-Identifier: MIT
// The networks as the connectivity checks show them.
#include "platform/netlink/provider/connectivity_view.h"

#include <sys/socket.h>

#include <algorithm>

#include "platform/connectivity/curl_library.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/kernel.h"
#include "platform/netlink/provider/nla_blob.h"

namespace tarnwick::netlink {
namespace {

using connectivity::Reachability;

std::string Utf8(const std::u16string& text) {
  // A zero length is an error to WideCharToMultiByte, so empty text is answered here.
  if (text.empty()) return {};
  const auto* wide = reinterpret_cast<LPCWSTR>(text.data());
  const int length = static_cast<int>(text.size());
  // The first call only measures. The length is explicit, so no terminator is counted or written.
  // A failed conversion gives 0 and thus an empty string.
  const int needed = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(needed, 0)), '\0');
  if (needed > 0) WideCharToMultiByte(CP_UTF8, 0, wide, length, narrow.data(), needed, nullptr, nullptr);
  return narrow;
}

// The offset of the chain's last connectivity blob, or npos.
std::size_t ConnectivityBlobAt(const std::vector<std::uint8_t>& chain) {
  // The walk goes on after a match, so a later connectivity blob replaces an earlier one. The loop
  // condition requires room up to the second data word, so callers may read or write that word at
  // the returned offset without another bounds check.
  std::size_t found = std::string::npos;
  std::size_t at = 0;
  // Our own chains: each blob's header inside the chain, offsets growing.
  for (int guard = 0; guard < 4096 && at + NLA_SECOND_WORD_OFFSET + 4 <= chain.size(); ++guard) {
    if (ReadNlaWord(chain.data(), at + NLA_HEADER_TYPE_OFFSET) == NLA_CONNECTIVITY) found = at;
    const std::size_t next = ReadNlaWord(chain.data(), at + NLA_HEADER_NEXT_OFFSET_OFFSET);
    // A next offset of 0 ends the chain; one that points backwards or at the same blob ends it
    // too, so the walk cannot circle.
    if (next <= at) break;
    at = next;
  }
  return found;
}

InternetState Shown(Reachability state) {
  switch (state) {
    case Reachability::kFull:
      return InternetState::Yes;
    case Reachability::kUnknown:
      return InternetState::Unknown;
    case Reachability::kNone:
    case Reachability::kLimited:
    case Reachability::kPortal:
      // Limited and portal networks count as no internet, like unreachable ones; only a full
      // result gives Yes, and an unknown one stays Unknown.
      break;
  }
  return InternetState::No;
}

// The member names of a result's comment ("eth0,eth1").
std::vector<std::u16string> Members(const sockets::NetworkResult& result) {
  std::vector<std::u16string> members;
  if (!result.comment) return members;
  std::u16string_view rest = *result.comment;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(u',');
    members.emplace_back(rest.substr(0, comma));
    // With "eth0,eth1" the first pass takes "eth0" and leaves "eth1"; the second finds no comma,
    // takes the rest and ends. A trailing comma adds no empty member.
    rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);
  }
  return members;
}

std::u16string Utf16(const std::string& text) {
  if (text.empty()) return {};
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(std::max(needed, 0)), u'\0');
  if (needed > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, reinterpret_cast<LPWSTR>(wide.data()), needed);
  }
  return wide;
}

// The address family a check asks for: that of the link's internet
// route, or either when it has routes in both.
int FamilyOf(unsigned families) {
  // Compared for equality, not tested bit by bit, so a link with both families matches neither
  // line and gets AF_UNSPEC.
  if (families == kInternetIpv4) return AF_INET;
  if (families == kInternetIpv6) return AF_INET6;
  return AF_UNSPEC;
}

}  // namespace

ConnectivityView::ConnectivityView(const connectivity::ConnectivityConfig& config,
                                   connectivity::CheckerOptions options,
                                   std::function<void()> onChange)
    : config_(config), options_(std::move(options)) {
  if (!config_.enabled()) return;
  // Has to be in place before Checker() first runs, because that moves options_ into the checker.
  options_.onChange = std::move(onChange);
  if (!options_.log) options_.log = [](const std::string& line) { kernel::Diagnostic(line); };
  // Loading libcurl and its TLS library costs milliseconds: done while the
  // first lookup dumps the kernel's tables.
  connectivity::StartLoadingCurl();
}

ConnectivityView::~ConnectivityView() = default;

connectivity::ConnectivityChecker* ConnectivityView::Checker() const {
  // One attempt for the life of the view: a failed start also completes the flag, so later callers
  // get null without a retry or a second message. A retry would find options_ already moved from.
  std::call_once(started_, [this] {
    if (!config_.enabled()) return;
    std::string error;
    checker_ = connectivity::ConnectivityChecker::Start(config_, std::move(options_), &error);
    if (!checker_) kernel::Diagnostic("no connectivity checks: " + error);
  });
  return checker_.get();
}

std::shared_ptr<const NetworkList> ConnectivityView::Apply(
    const std::shared_ptr<const NetworkList>& model, std::uint64_t internetChanges,
    const std::function<std::vector<InternetLink>()>& internetLinks) {
  // Taken before mutex_ is locked, so a slow start does not hold up States(). Without a checker
  // the model's own list is handed back unpatched.
  connectivity::ConnectivityChecker* checker = Checker();
  if (!checker || !model) return model;
  std::lock_guard lock(mutex_);
  // Lists are compared by pointer, not by content; the counter catches internet links that changed
  // while the list stayed the same.
  if (model != model_ || internetChanges != internetChanges_) {
    // The model's networks or their internet links changed: the checker
    // learns what there is now, and checks again those that changed.
    std::map<std::u16string, InternetLink> byWideName;
    for (InternetLink& link : internetLinks()) {
      // Converted before the link is moved from. The map is keyed by UTF-16 names because the
      // members in a result's comment are UTF-16.
      std::u16string wide = Utf16(link.name);
      byWideName.emplace(std::move(wide), std::move(link));
    }
    std::vector<connectivity::CheckedNetwork> networks;
    keys_.clear();
    for (const auto& result : *model) {
      // Every result gets a key, even one skipped below, so that keys_[i] belongs to the model's
      // entry i when BuildLocked walks both.
      keys_.push_back(result->name ? Utf8(*result->name) : std::string());
      if (!result->name || !result->blob) continue;
      const std::size_t at = ConnectivityBlobAt(*result->blob);
      if (at == std::string::npos) continue;
      connectivity::CheckedNetwork network;
      network.key = keys_.back();
      network.reachesInternet =
          ReadNlaWord(result->blob->data(), at + NLA_SECOND_WORD_OFFSET) ==
          static_cast<DWORD>(InternetState::Yes);
      for (const std::u16string& member : Members(*result)) {
        // The first member that carries internet decides: for "eth0,eth1" with only eth1 among the
        // links, the check leaves through eth1.
        if (auto link = byWideName.find(member); link != byWideName.end()) {
          network.target.interface = link->second.name;
          network.target.family = FamilyOf(link->second.families);
          break;
        }
      }
      // Without a link to leave through there is nothing to check, whatever the blob says.
      if (network.target.interface.empty()) network.reachesInternet = false;
      // What makes a network checked again: its members, its prefixes and
      // what its blobs say (the route-based internet among them).
      network.fingerprint = Utf8(result->comment.value_or(u"")) + '\n' +
                            std::string(result->blob->begin(), result->blob->end());
      for (const sockets::AddressPrefix& prefix : result->prefixes) {
        network.fingerprint += prefix.ipv6 ? '6' : '4';
        network.fingerprint.append(prefix.address.begin(), prefix.address.end());
        network.fingerprint += static_cast<char>(prefix.length);
      }
      networks.push_back(std::move(network));
    }
    checker->SetNetworks(std::move(networks));
    model_ = model;
    internetChanges_ = internetChanges;
    // Resets the remembered count to all ones, so that the comparison below rebuilds the view for
    // the new keys even if no state has changed.
    stateChanges_ = ~std::uint64_t{0};
  }
  // Otherwise the previous pointer is returned, which lets callers detect an unchanged view by
  // comparing pointers.
  if (checker->StateChanges() != stateChanges_ || !view_) view_ = BuildLocked();
  return view_;
}

// The caller holds mutex_, and model_, keys_ and checker_ are set. Entries keep the model's order.
std::shared_ptr<const NetworkList> ConnectivityView::BuildLocked() {
  // The count is read before the states. A change between the two calls leaves an old count here,
  // so the next Apply rebuilds; the other way round, that change could go unnoticed.
  stateChanges_ = checker_->StateChanges();
  states_ = checker_->States();
  auto view = std::make_shared<NetworkList>();
  view->reserve(model_->size());
  for (std::size_t i = 0; i < model_->size(); ++i) {
    const auto& result = (*model_)[i];
    const auto state = states_.find(keys_[i]);
    const std::size_t at = result->blob ? ConnectivityBlobAt(*result->blob) : std::string::npos;
    if (state == states_.end() || at == std::string::npos) {
      // A network without a state or a connectivity blob is shared with the model, not copied.
      view->push_back(result);
      continue;
    }
    const std::size_t word = at + NLA_SECOND_WORD_OFFSET;
    // A check can only lower what the routes say: Yes with a portal becomes No, while a blob that
    // already says No or Unknown keeps its word even if the check is full.
    const bool byRoutes =
        ReadNlaWord(result->blob->data(), word) == static_cast<DWORD>(InternetState::Yes);
    const auto shown = static_cast<DWORD>(Shown(state->second.state));
    // Every state, even one the blob shows alike, is part of the network.
    auto patched = std::make_shared<sockets::NetworkResult>(*result);
    patched->checkState = connectivity::ReachabilityName(state->second.state);
    if (byRoutes) WriteNlaWord(patched->blob->data(), word, shown);
    view->push_back(std::move(patched));
  }
  return view;
}

void ConnectivityView::WaitForFirstResultsOnce() {
  connectivity::ConnectivityChecker* checker = Checker();
  if (!checker) return;
  // Callers that arrive during the first wait block until it ends; later ones pass straight
  // through. mutex_ is not held, so Apply and States() can go on meanwhile.
  std::call_once(waited_, [checker] { checker->WaitForFirstResults(checker->config().timeout); });
}

std::map<std::string, connectivity::NetworkReachability> ConnectivityView::States() const {
  std::lock_guard lock(mutex_);
  // Returned as a copy made under the lock, since BuildLocked replaces the map.
  return states_;
}

}  // namespace tarnwick::netlink
