// SPDX-License-Identifier: MIT
// The tarnwick program's entry point: the netlink provider as the socket
// library's default, with the connectivity checks tarnwick.conf asks for,
// then the dialog framework, which has the provider read the networks
// while the window comes up.
#include <string>

#include "platform/connectivity/connectivity_config.h"
#include "platform/dialogs/entry_main.h"
#include "platform/dialogs/row_tips.h"
#include "platform/netlink/provider/default_provider.h"

int main(int argc, char** argv) {
  namespace connectivity = tarnwick::connectivity;
  tarnwick::netlink::UseNetlinkProviderByDefault();
  // A bad tarnwick.conf is shown in a box, and the dialog runs without checks.
  std::string error;
  if (auto config = connectivity::LoadConnectivityConfig(connectivity::DefaultConfigLocations(), &error)) {
    tarnwick::netlink::UseConnectivityChecks(*config);
  } else {
    tarnwick::dialogs::ShowWarningAtStartup("The connectivity check is off: " + error);
  }
  // A row shows where its network's captive portal asks to sign in.
  tarnwick::dialogs::SetRowToolTips(tarnwick::netlink::PortalToolTip);
  // The networks are read while the window comes up, so that the first
  // List finds them ready.
  return tarnwick::dialogs::RunDialogProgram(argc, argv, tarnwick::netlink::PrepareDefaultProvider);
}
