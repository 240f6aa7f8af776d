// SPDX-License-Identifier: MIT
// The parts of a result that a lookup's control flags ask for.
#include "platform/sockets/provider.h"

namespace tarnwick::sockets {
namespace {

constexpr DWORD kEveryPart =
    LUP_RETURN_NAME | LUP_RETURN_COMMENT | LUP_RETURN_ADDR | LUP_RETURN_BLOB | LUP_RETURN_QUERY_STRING;

}  // namespace

bool AsksForWholeResults(DWORD controlFlags) { return (controlFlags & kEveryPart) == kEveryPart; }

NetworkResult ResultAskedFor(const NetworkResult& whole, DWORD controlFlags) {
  NetworkResult result = whole;
  if (!(controlFlags & LUP_RETURN_NAME)) result.name.reset();
  if (!(controlFlags & LUP_RETURN_COMMENT)) result.comment.reset();
  if (!(controlFlags & LUP_RETURN_BLOB)) result.blob.reset();
  if (!(controlFlags & LUP_RETURN_ADDR)) result.prefixes.clear();
  if (!(controlFlags & LUP_RETURN_QUERY_STRING)) result.queryString.reset();
  return result;
}

}  // namespace tarnwick::sockets
