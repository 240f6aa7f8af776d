// The one NLA context.
#include "nla/nla_context.h"

#include <new>

namespace {

// Deliberately never freed: a detached watch thread may still use the
// context while the process exits, so no static destructor may touch it.
NlaContext* MakeNlaContext() { return new (std::nothrow) NlaContext(); }

}  // namespace

// A dynamic initialiser at namespace scope; the dialog application orders
// it after the framework's module state and before the application object.
NlaContext* g_pNlaContext = MakeNlaContext();
