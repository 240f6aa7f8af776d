// SPDX-License-Identifier: MIT
// The bytes of an entry's lookup result.
#include "tools/tarnwick-cli/result_bytes.h"

namespace tarnwick::cli {
namespace {

void AppendText(LPCWSTR text, std::string* out) {
  if (text != nullptr) {
    for (; *text; ++text) out->append(reinterpret_cast<const char*>(text), sizeof *text);
  }
  out->append(sizeof(WCHAR), '\0');  // each text ends with a zero character
}

void AppendAddress(const SOCKET_ADDRESS& address, std::string* out) {
  const auto length = static_cast<std::size_t>(address.lpSockaddr ? address.iSockaddrLength : 0);
  out->append(reinterpret_cast<const char*>(&length), sizeof length);
  if (length) out->append(reinterpret_cast<const char*>(address.lpSockaddr), length);
}

}  // namespace

std::string ResultBytes(const NetworkInfo& entry) {
  std::string bytes;
  // The name first: absent and empty differ there.
  bytes += entry.pwszName != nullptr ? 'n' : '-';
  AppendText(entry.pwszName, &bytes);
  AppendText(entry.pwszComment, &bytes);
  if (entry.pResultBuffer == nullptr) return bytes;
  // The entry refers into its result buffer, which begins with the result.
  const auto* result = reinterpret_cast<const WSAQUERYSETW*>(entry.pResultBuffer.get());
  const BLOB* blob = result->lpBlob;
  const std::size_t size = blob != nullptr && blob->pBlobData != nullptr ? blob->cbSize : 0;
  bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
  if (size) bytes.append(reinterpret_cast<const char*>(blob->pBlobData), size);
  for (DWORD i = 0; result->lpcsaBuffer != nullptr && i < result->dwNumberOfCsAddrs; ++i) {
    AppendAddress(result->lpcsaBuffer[i].LocalAddr, &bytes);
    AppendAddress(result->lpcsaBuffer[i].RemoteAddr, &bytes);
  }
  return bytes;
}

}  // namespace tarnwick::cli
