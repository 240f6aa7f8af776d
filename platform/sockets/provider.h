// SPDX-License-Identifier: MIT
// The interface between the socket library's name-service functions and a
// network-location provider. Internal to the platform layer and its tests.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/sockets/winsock.h"

namespace tarnwick::sockets {

// A subnet or prefix of a network: an address with its host bits cleared
// and the prefix length. Ordered IPv4 first, then numerically.
struct AddressPrefix {
  bool ipv6 = false;
  std::array<std::uint8_t, 16> address{};  // IPv4 uses the first 4 bytes
  std::uint8_t length = 0;

  auto operator<=>(const AddressPrefix&) const = default;
};

class ResultImage;
struct NetworkResult;

// A result laid out once, kept with a result that no longer changes
// (SealedResult). A copy of the result, which may then be changed, starts
// without it; it never makes two results differ.
class SealedLayout {
 public:
  SealedLayout() = default;
  SealedLayout(const SealedLayout&) noexcept {}
  SealedLayout& operator=(const SealedLayout&) noexcept {
    image_.reset();
    return *this;
  }
  ~SealedLayout() = default;
  const ResultImage* get() const { return image_.get(); }
  bool operator==(const SealedLayout&) const { return true; }

 private:
  friend std::shared_ptr<const NetworkResult> SealedResult(NetworkResult result);
  std::shared_ptr<const ResultImage> image_;
};

// One logical network as a provider reports it. Texts are absent or
// present; the blob is absent, empty or a byte-exact chain of NLA blobs.
// The prefixes are the result's address list (CSADDR_INFO records).
struct NetworkResult {
  std::optional<std::u16string> name;
  std::optional<std::u16string> comment;
  std::optional<std::u16string> context;
  std::optional<std::u16string> queryString;
  std::optional<std::vector<std::uint8_t>> blob;
  std::vector<AddressPrefix> prefixes;
  // What the provider knows of the network that no field above can carry
  // (a connectivity check's state: "portal" and "limited" read alike in the
  // blob), so that a change of it is a change; never laid out into a
  // query set.
  std::string checkState{};
  // Its layout, where the result was sealed; laid out on every call else.
  SealedLayout layout{};

  bool operator==(const NetworkResult&) const = default;
};

// Where a provider completes a change request. The socket library
// implements it; a provider calls Complete at most once per request.
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  virtual void Complete(DWORD error) = 0;
  // The thread that registered the request: a number never given to
  // another thread of the process; 0 when not known. A provider compares a
  // thread's next request with what the thread last saw: the networks last
  // handed out since its previous request completed, else those of that
  // completion.
  virtual std::uint64_t RegisteringThread() const { return 0; }
};

// One lookup: a snapshot of results taken at its start, handed out one by
// one, and the lookup on which change requests are registered.
class ProviderLookup {
 public:
  virtual ~ProviderLookup() = default;

  // The result at the cursor without moving it: 0 with *result set,
  // WSA_E_NO_MORE at the end, or another WSA error code.
  virtual int Peek(const NetworkResult** result) = 0;
  // Moves the cursor past the result that Peek gave.
  virtual void Advance() = 0;

  // Registers a change request: 0 when registered (the provider will call
  // sink->Complete once, at the next change), or a WSA error code.
  virtual int RequestChange(std::shared_ptr<ChangeSink> sink) = 0;

  // Ends the lookup and drops its pending requests: 0, or a WSA error code
  // (the lookup is ended either way).
  virtual int End() = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Begins a lookup: 0 and *lookup set, or a WSA error code.
  virtual int BeginLookup(const WSAQUERYSETW& restrictions, DWORD controlFlags,
                          std::unique_ptr<ProviderLookup>* lookup) = 0;
};

// Installs the provider that new lookups use; null reinstates the default
// provider. Lookups already begun keep theirs.
void InstallProvider(std::shared_ptr<Provider> provider);
// The installed provider; while none is, the default provider, made on first
// use. Null when there is no default either.
std::shared_ptr<Provider> CurrentProvider();

// Makes the default provider. A program's entry point names its own (the
// kernel's networks: platform/netlink/provider/default_provider.h) before the first
// lookup.
using ProviderFactory = std::shared_ptr<Provider> (*)();
void SetDefaultProviderFactory(ProviderFactory factory);

// How many times WSAStartup has succeeded in this process.
int StartupCount();

// The parts of a result that a lookup's control flags ask for:
// LUP_RETURN_NAME, _COMMENT, _ADDR (the prefixes), _BLOB and _QUERY_STRING;
// the others are left out. The context goes with every result.
NetworkResult ResultAskedFor(const NetworkResult& whole, DWORD controlFlags);
// Whether the flags ask for every part, so that results go out whole.
bool AsksForWholeResults(DWORD controlFlags);

// Size in bytes that a result takes in a WSALookupServiceNextW buffer, and
// laying it out there (the buffer holds at least that many bytes, aligned
// for WSAQUERYSETW). A sealed result answers both from its image: the size
// kept, the bytes copied and its pointers moved into the buffer.
DWORD ResultBufferSize(const NetworkResult& result);
void LayOutResult(const NetworkResult& result, WSAQUERYSETW* buffer);

// A result that no longer changes, shared, laid out once here so that every
// lookup that hands it out copies its image instead of laying it out again.
// Throws std::bad_alloc.
std::shared_ptr<const NetworkResult> SealedResult(NetworkResult result);

// Reads a laid-out result back (for recording a snapshot).
NetworkResult ResultFromQuerySet(const WSAQUERYSETW& querySet);

}  // namespace tarnwick::sockets
