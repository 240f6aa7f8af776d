// SPDX-License-Identifier: MIT
// The program's entry point is the framework's.
#include "platform/dialogs/winapp.h"

int main(int argc, char** argv) { return AfxWinMain(argc, argv); }
