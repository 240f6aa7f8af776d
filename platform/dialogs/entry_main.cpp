// SPDX-License-Identifier: MIT
// The program's entry point: the socket library's default provider is the
// netlink one, then the framework runs the application.
#include "platform/dialogs/winapp.h"
#include "platform/netlink/default_provider.h"

int main(int argc, char** argv) {
  tarnwick::netlink::UseNetlinkProviderByDefault();
  return AfxWinMain(argc, argv);
}
