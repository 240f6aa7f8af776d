// SPDX-License-Identifier: MIT
// Start-up to the main dialog's first paint, whole process, against a bare
// Qt program with the same widgets, both on Qt's offscreen platform:
// alternating launches, the median time of each, the ratio, and the peak
// resident memory of both.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Launch {
  double milliseconds;
  long peakKilobytes;
  int status;
};

Launch Start(const char* program) {
  auto begin = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(end - begin).count(), usage.ru_maxrss,
          WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 21;
  std::vector<double> tarnwick, bare;
  long tarnwickPeak = 0, barePeak = 0;
  Start(TARNWICK_PROBE);  // warm the caches for both
  Start(BARE_DIALOG);
  for (int i = 0; i < runs; ++i) {
    Launch a = Start(TARNWICK_PROBE);
    Launch b = Start(BARE_DIALOG);
    if (a.status != 0 || b.status != 0) {
      std::fprintf(stderr, "a program failed: %d %d\n", a.status, b.status);
      return 1;
    }
    tarnwick.push_back(a.milliseconds);
    bare.push_back(b.milliseconds);
    tarnwickPeak = std::max(tarnwickPeak, a.peakKilobytes);
    barePeak = std::max(barePeak, b.peakKilobytes);
  }
  double t = Median(tarnwick), q = Median(bare);
  std::printf("start-up to first paint (median of %d, offscreen)\n", runs);
  std::printf("  tarnwick   %7.1f ms   peak %6ld KiB\n", t, tarnwickPeak);
  std::printf("  bare Qt    %7.1f ms   peak %6ld KiB\n", q, barePeak);
  std::printf("  ratio      %7.2fx (target at most 1.20x)   memory %.2fx\n", t / q,
              static_cast<double>(tarnwickPeak) / static_cast<double>(barePeak));
  return 0;
}
