// SPDX-License-Identifier: MIT
// A network's name with its interface names' own bytes.
#include "tools/tarnwick-cli/name_bytes.h"

#include "app/report/blob_fields.h"
#include "tools/tarnwick-cli/text.h"
#include "tools/tarnwick-cli/utf8.h"

namespace tarnwick::cli {

// Repeats the lossy conversion on each interface name that is not valid UTF-8, looks for the
// outcome in the name and puts the original bytes in its place.
std::string NameWithInterfaceBytes(const NetworkInfo& entry, std::string name) {
  if (name.find("\xEF\xBF\xBD") == std::string::npos) return name;  // no U+FFFD
  for (const std::unique_ptr<NlaBlobInfo>& record : entry.blobs) {
    if (BlobType(record.get()) != NLA_INTERFACE) continue;
    const std::string bytes = BlobText(record.get(), NLA_INTERFACE_ADAPTER_NAME_OFFSET);
    // A valid name has lost nothing in conversion, so there is nothing to restore.
    if (IsValidUtf8(bytes)) continue;
    const std::string converted = ToUtf8(ToUtf16(bytes));
    if (const std::size_t at = name.find(converted); at != std::string::npos) {
      name.replace(at, converted.size(), bytes);
    }
  }
  return name;
}

}  // namespace tarnwick::cli
