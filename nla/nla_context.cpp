// SPDX-License-Identifier: MIT
// The one NLA context.
#include "nla/nla_context.h"

#include <type_traits>

namespace {

// In static storage with nothing to destroy: a detached watch thread may
// still use the context while the process exits, and no static destructor
// may take it away under it.
static_assert(std::is_trivially_destructible_v<NlaContext>);

constinit NlaContext g_context;

}  // namespace

// Start-up order holds by construction. The context and this pointer are
// constant-initialised (constinit: the compiler refuses anything else), so
// they are in place when the program is loaded, before any dynamic
// initialiser runs. The framework's module state is made on first use,
// which is at the latest the application object's constructor, and the
// application object is an ordinary dynamic initialiser. Neither the context
// nor the module state uses the other, so every object exists before the
// first one that needs it, whatever the link order.
constinit NlaContext* g_pNlaContext = &g_context;
