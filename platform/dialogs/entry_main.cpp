// SPDX-License-Identifier: MIT
// The program's entry point: --version is answered before anything of the
// window system is needed; otherwise the socket library's default provider
// is the netlink one, then the framework runs the application.
#include <cstdio>
#include <cstring>

#include "platform/dialogs/winapp.h"
#include "platform/netlink/default_provider.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const bool written = std::printf("tarnwick " TARNWICK_VERSION "\n") > 0;
    return written && std::fflush(stdout) == 0 ? 0 : 1;
  }
  tarnwick::netlink::UseNetlinkProviderByDefault();
  return AfxWinMain(argc, argv);
}
