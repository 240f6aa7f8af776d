// tarnwick-cli watch as a user runs it: a line per change at once, --count
// ends it with status 0, and so does Ctrl-C.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <string>
#include <thread>

#include "tests/support/netns.h"

namespace {

using tarnwick::testing::RunInNetworkNamespace;
using tarnwick::testing::Sh;

// The program with its standard output on a pipe.
struct Watch {
  pid_t pid = -1;
  FILE* out = nullptr;

  explicit Watch(const std::string& arguments) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return;
    pid = fork();
    if (pid == 0) {
      dup2(pipeFds[1], STDOUT_FILENO);
      close(pipeFds[0]);
      close(pipeFds[1]);
      std::string command = std::string("exec ") + TARNWICK_CLI_PATH + " watch " + arguments;
      execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
      _exit(127);
    }
    close(pipeFds[1]);
    out = fdopen(pipeFds[0], "r");
  }

  std::string Line() {
    char buffer[512];
    return out && std::fgets(buffer, sizeof buffer, out) ? buffer : "";
  }

  // The exit status, or -1 when it did not end in time (then it is killed).
  int Status() {
    for (int i = 0; i < 1000; ++i) {
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }

  ~Watch() {
    if (out) std::fclose(out);
  }
};

void MakeNetwork() {
  ASSERT_TRUE(Sh({"ip link add va type veth peer name vb", "ip link set va up", "ip link set vb up",
                  "ip addr add 10.7.0.1/24 dev va"}));
}

// Registered: long enough for the first cycle to have asked for a change.
void LetTheWatchRegister() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

TEST(CliWatch, PrintsATimestampedLinePerChangeAndEndsAfterCount) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("--count 2");
    LetTheWatchRegister();
    ASSERT_TRUE(Sh({"ip link set vb down"}));
    const std::regex line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z change\n)");
    EXPECT_TRUE(std::regex_match(watch.Line(), line));
    ASSERT_TRUE(Sh({"ip link set vb up"}));
    EXPECT_TRUE(std::regex_match(watch.Line(), line));
    EXPECT_EQ(watch.Status(), 0);
  });
}

TEST(CliWatch, JsonLinesAndTheNewListing) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("--json --list --count 1");
    LetTheWatchRegister();
    ASSERT_TRUE(Sh({"ip addr add 10.8.0.1/24 dev vb"}));
    EXPECT_TRUE(std::regex_match(watch.Line(),
                                 std::regex(R"(\{"time":"[0-9T:.Z-]{24}","event":"change"\}\n)")));
    std::string listing;
    for (std::string l = watch.Line(); !l.empty(); l = watch.Line()) listing += l;
    EXPECT_NE(listing.find("\"name\": \"10.8.0.0/24\""), std::string::npos) << listing;
    EXPECT_EQ(watch.Status(), 0);
  });
}

TEST(CliWatch, InterruptStopsTheWatchWithStatusZero) {
  RunInNetworkNamespace([] {
    MakeNetwork();
    Watch watch("");
    LetTheWatchRegister();
    kill(watch.pid, SIGINT);
    EXPECT_EQ(watch.Status(), 0);
  });
}

}  // namespace
