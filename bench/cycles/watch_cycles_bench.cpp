// SPDX-License-Identifier: MIT
// Runs many watch cycles over the scripted provider, each completed by a
// scripted change, and prints the open descriptors and handles before and
// after, and the time per cycle. Usage: watch_cycles_bench [CYCLES]
#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "nla/watch.h"
#include "platform/kernel/handle_table.h"
#include "tests/support/scripted_provider.h"

namespace {

int OpenDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the directory's own descriptor
}

void Ignore(HWND) {}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 100000;
  auto provider = std::make_shared<tarnwick::testing::ScriptedProvider>();
  tarnwick::sockets::InstallProvider(provider);
  NlaContext context;
  g_pfnChangeCallback = Ignore;

  auto waitForRequest = [&](int registered) {
    while (provider->CallCount(tarnwick::testing::ScriptedProvider::Call::RequestChange) < registered ||
           provider->PendingChangeRequests() == 0) {
      std::this_thread::yield();
    }
  };

  HANDLE thread = CreateThread(nullptr, 0, NlaWatchThread, &context, 0, nullptr);
  waitForRequest(1);
  // Measured from the first registered cycle on: the library is started and
  // the provider's first lookup exists.
  const int fdsBefore = OpenDescriptors();
  const std::size_t handlesBefore = tarnwick::kernel::OpenHandleCount();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < cycles; ++i) {
    provider->FireChange();
    waitForRequest(i + 2);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int fdsAfter = OpenDescriptors();
  const std::size_t handlesAfter = tarnwick::kernel::OpenHandleCount();
  StopNlaWatch(&context);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);

  std::printf("cycles: %d\n", cycles);
  std::printf("open descriptors: before %d, after %d\n", fdsBefore, fdsAfter);
  std::printf("open handles: before %zu, after %zu\n", handlesBefore, handlesAfter);
  std::printf("time per cycle: %.2f us\n",
              std::chrono::duration<double, std::micro>(elapsed).count() / cycles);
  return fdsBefore == fdsAfter && handlesBefore == handlesAfter ? 0 : 1;
}
