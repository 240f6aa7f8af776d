// SPDX-License-Identifier: MIT
// The one NLA context.
#include "nla/nla_context.h"

#include <type_traits>

namespace {

// In static storage with nothing to destroy: a detached watch thread may
// still use the context while the process exits, and no static destructor
// may take it away under it.
static_assert(std::is_trivially_destructible_v<NlaContext>);

NlaContext* MakeNlaContext() {
  static NlaContext context;
  return &context;
}

}  // namespace

// A dynamic initialiser at namespace scope; the dialog application orders
// it after the framework's module state and before the application object.
NlaContext* g_pNlaContext = MakeNlaContext();
