// SPDX-License-Identifier: MIT
// The tarnwick program's entry point: the netlink provider as the socket
// library's default, then the dialog framework.
#include "platform/dialogs/entry_main.h"
#include "platform/netlink/default_provider.h"

int main(int argc, char** argv) {
  tarnwick::netlink::UseNetlinkProviderByDefault();
  return tarnwick::dialogs::RunDialogProgram(argc, argv);
}
