// SPDX-License-Identifier: MIT
// Writing the blob chain of one lookup result.
#include "platform/netlink/provider/nla_blob.h"

#include <cstring>

namespace tarnwick::netlink {

// Returns an offset rather than a pointer because a later resize may move the buffer; callers fill
// in the payload after this returns.
std::size_t BlobChainBuilder::Begin(DWORD type, std::size_t length) {
  // Rounds up to a multiple of four: 17 becomes 20, while 16 stays 16.
  const std::size_t padded = (length + 3) & ~static_cast<std::size_t>(3);
  const std::size_t offset = bytes_.size();
  bytes_.resize(offset + padded, 0);
  // The first blob also sits at offset 0, so last_ alone cannot tell whether there is a
  // predecessor to link.
  if (!empty_) {
    PutWord(last_ + NLA_HEADER_NEXT_OFFSET_OFFSET, static_cast<std::uint32_t>(offset));
  }
  PutWord(offset + NLA_HEADER_TYPE_OFFSET, type);
  PutWord(offset + NLA_HEADER_SIZE_OFFSET, static_cast<std::uint32_t>(padded));
  // Marks the end of the chain until the next Begin overwrites it.
  PutWord(offset + NLA_HEADER_NEXT_OFFSET_OFFSET, 0);
  last_ = offset;
  empty_ = false;
  return offset;
}

void BlobChainBuilder::PutWord(std::size_t offset, std::uint32_t value) {
  WriteNlaWord(bytes_.data(), offset, value);
}

BlobChainBuilder& BlobChainBuilder::Interface(std::uint32_t ifType, std::uint32_t speedKbps,
                                              std::string_view adapterName) {
  const std::size_t zero = adapterName.find('\0');
  if (zero != std::string_view::npos) adapterName = adapterName.substr(0, zero);
  // The extra byte is the terminator: Begin zero-fills it, and the copy below leaves it untouched.
  const std::size_t at =
      Begin(NLA_INTERFACE, NLA_INTERFACE_ADAPTER_NAME_OFFSET + adapterName.size() + 1);
  PutWord(at + NLA_FIRST_WORD_OFFSET, ifType);
  PutWord(at + NLA_SECOND_WORD_OFFSET, speedKbps);
  std::memcpy(bytes_.data() + at + NLA_INTERFACE_ADAPTER_NAME_OFFSET, adapterName.data(),
              adapterName.size());
  return *this;
}

BlobChainBuilder& BlobChainBuilder::Connectivity(ConnectivityType type, InternetState internet) {
  // The length ends right after the second 32-bit word.
  const std::size_t at = Begin(NLA_CONNECTIVITY, NLA_SECOND_WORD_OFFSET + 4);
  PutWord(at + NLA_FIRST_WORD_OFFSET, static_cast<std::uint32_t>(type));
  PutWord(at + NLA_SECOND_WORD_OFFSET, static_cast<std::uint32_t>(internet));
  return *this;
}

}  // namespace tarnwick::netlink
