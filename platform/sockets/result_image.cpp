// SPDX-License-Identifier: MIT
// Sealed results: laid out once, copied and relocated on every hand-out.
#include "platform/sockets/result_image.h"

#include <cstring>
#include <type_traits>

namespace tarnwick::sockets {

ResultImage::ResultImage(const NetworkResult& result)
    : size_(ResultBufferSize(result)), bytes_(std::make_unique_for_overwrite<BYTE[]>(size_)) {
  LayOutResult(result, reinterpret_cast<WSAQUERYSETW*>(bytes_.get()));
}

void ResultImage::CopyTo(WSAQUERYSETW* buffer) const {
  const BYTE* from = bytes_.get();
  auto* to = reinterpret_cast<BYTE*>(buffer);
  std::memcpy(to, from, size_);
  // A pointer into the image becomes the same offset into the buffer;
  // null stays null. The layout sets no pointer fields but these.
  auto move = [from, to](auto& pointer) {
    using Pointer = std::remove_reference_t<decltype(pointer)>;
    if (pointer == nullptr) return;
    pointer = reinterpret_cast<Pointer>(to + (reinterpret_cast<const BYTE*>(pointer) - from));
  };
  move(buffer->lpszServiceInstanceName);
  move(buffer->lpszComment);
  move(buffer->lpszContext);
  move(buffer->lpszQueryString);
  move(buffer->lpcsaBuffer);
  for (DWORD i = 0; i < buffer->dwNumberOfCsAddrs; ++i) {
    move(buffer->lpcsaBuffer[i].LocalAddr.lpSockaddr);
    move(buffer->lpcsaBuffer[i].RemoteAddr.lpSockaddr);
  }
  move(buffer->lpBlob);
  if (buffer->lpBlob) move(buffer->lpBlob->pBlobData);
}

void ResultImage::Prefetch() const {
  constexpr DWORD kLine = 64;
  for (DWORD offset = 0; offset < size_; offset += kLine) {
    PreFetchCacheLine(PF_TEMPORAL_LEVEL_1, bytes_.get() + offset);
  }
}

void PrefetchResults(std::span<const std::shared_ptr<const NetworkResult>> results,
                     std::size_t next) {
  // Results this far apart: each stage's line has come by the time the
  // next stage reads it.
  constexpr std::size_t kStage = 4;
  if (next + 3 * kStage < results.size()) {
    PreFetchCacheLine(PF_TEMPORAL_LEVEL_1, &results[next + 3 * kStage]->layout);
  }
  if (next + 2 * kStage < results.size()) {
    if (const ResultImage* image = results[next + 2 * kStage]->layout.get()) {
      PreFetchCacheLine(PF_TEMPORAL_LEVEL_1, image);
    }
  }
  if (next + kStage < results.size()) {
    if (const ResultImage* image = results[next + kStage]->layout.get()) image->Prefetch();
  }
}

std::shared_ptr<const NetworkResult> SealedResult(NetworkResult result) {
  auto sealed = std::make_shared<NetworkResult>(std::move(result));
  sealed->layout.image_ = std::make_shared<const ResultImage>(*sealed);
  return sealed;
}

}  // namespace tarnwick::sockets
