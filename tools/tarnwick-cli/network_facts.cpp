// SPDX-License-Identifier: MIT
// Typed facts of a network entry, read from its blob records.
#include "tools/tarnwick-cli/network_facts.h"

#include "platform/sockets/prefix_text.h"

#include "app/report/blob_fields.h"
#include "tools/tarnwick-cli/text.h"

namespace tarnwick::cli {
namespace {

// Turns a network entry into typed values. FactsOf takes the name, looks up the check's state
// under it, walks the blob records and, if asked, collects the prefixes through ForEachPrefix,
// which callers can also use directly. Numeric codes pass through small switches that give nullopt
// for a value they don't know, so a script sees it as absent and not as a wrong name.
std::optional<std::string> ConnectivityName(DWORD value) {
  switch (value) {
    case NLA_NETWORK_AD_HOC:
      return "ad-hoc";
    case NLA_NETWORK_MANAGED:
      return "managed";
    case NLA_NETWORK_UNMANAGED:
      return "unmanaged";
    case NLA_NETWORK_UNKNOWN:
      return "unknown";
    default:
      return std::nullopt;
  }
}

// Anything but a plain yes or no is nullopt, so "unknown" is not mistaken for "no internet".
std::optional<bool> InternetState(DWORD value) {
  if (value == NLA_INTERNET_YES) return true;
  if (value == NLA_INTERNET_NO) return false;
  return std::nullopt;
}

// "10.0.5.0/24" from an address list entry (the prefix in LocalAddr, its
// mask in RemoteAddr) into `out` (kPrefixTextSize bytes): its length, 0
// when it holds neither IPv4 nor IPv6.
std::size_t PrefixText(const CSADDR_INFO& entry, char* out) {
  const std::optional<sockets::ListedPrefix> prefix = sockets::ReadListedPrefix(entry);
  return prefix ? sockets::FormatPrefix(prefix->ipv6, prefix->address, prefix->length, out) : 0;
}

}  // namespace

void ForEachPrefix(const NetworkInfo& entry, const std::function<void(std::string_view)>& take) {
  // The entry refers into its result buffer, which begins with the result.
  if (entry.pResultBuffer == nullptr) return;
  const auto* result = reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get());
  char text[sockets::kPrefixTextSize];
  // A null address list gives no prefixes, whatever the count says.
  for (DWORD i = 0; result->lpcsaBuffer != nullptr && i < result->dwNumberOfCsAddrs; ++i) {
    // The view points into `text`, which the next entry overwrites, so `take` must copy what it
    // wants to keep. Entries of length 0 are skipped.
    if (const std::size_t length = PrefixText(result->lpcsaBuffer[i], text)) take({text, length});
  }
}

NetworkFacts FactsOf(const NetworkInfo& entry, const std::optional<ReachabilityStates>& states,
                     bool prefixes) {
  NetworkFacts facts;
  if (entry.pwszName != nullptr) facts.name = ToUtf8(entry.pwszName);
  // With checks on, every network gets a reachability: one without a name or missing from the map
  // gets the default state. With checks off, both members stay absent.
  if (states) {
    const auto found = facts.name ? states->find(*facts.name) : states->end();
    const connectivity::NetworkReachability state =
        found == states->end() ? connectivity::NetworkReachability{} : found->second;
    facts.reachability = std::string(connectivity::ReachabilityName(state.state));
    if (!state.portal.empty()) facts.portal = state.portal;
  }
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    switch (BlobType(record.get())) {
      case NLA_INTERFACE:
        // Each interface record adds an element; its first word is the type and its second the
        // speed.
        facts.interfaces.push_back({BlobText(record.get(), NLA_INTERFACE_ADAPTER_NAME_OFFSET),
                                    FirstDataWord(record.get()), SecondDataWord(record.get())});
        break;
      case NLA_CONNECTIVITY:
        // A later connectivity record replaces both values, even with nothing: "managed" followed
        // by an unlisted code ends up absent.
        facts.connectivity = ConnectivityName(FirstDataWord(record.get()));
        facts.internet = InternetState(SecondDataWord(record.get()));
        break;
      default:
        break;
    }
  }
  if (prefixes) {
    ForEachPrefix(entry, [&](std::string_view prefix) { facts.prefixes.emplace_back(prefix); });
  }
  return facts;
}

const char* BlobTypeName(DWORD type) {
  switch (type) {
    case NLA_RAW_DATA:
      return "raw-data";
    case NLA_INTERFACE:
      return "interface";
    case NLA_802_1X_LOCATION:
      return "802.1x-location";
    case NLA_CONNECTIVITY:
      return "connectivity";
    case NLA_ICS:
      return "ics";
    default:
      return "other";
  }
}

}  // namespace tarnwick::cli
