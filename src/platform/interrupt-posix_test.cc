/*
 * Death tests for the POSIX interrupt handling: each body runs in a child process, and the test
 * checks how that child ended. They show a held signal being recorded and then acted on by
 * end_if_arrived(), a quiet scope leaving later signals to kill as usual, an inherited SIG_IGN
 * surviving, and a registered file being removed on SIGTERM unless it was forgotten first.
 */
#include "platform/interrupt.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/temp_dir.h"

namespace hexpoke::platform {
namespace {

// The same three signals the handler is installed for, so each held case covers every one.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A child of a death test starts as a shell starts a program in the
// foreground, whatever the test runner ignores.
void default_signals() {
  for (int signal_number : kSignals) signal(signal_number, SIG_DFL);
}

// "still running" on stderr proves that raise() did not end the child while held; exit 10 or 11
// would mean the signal was not recorded, or that end_if_arrived() returned.
TEST(HeldInterruptsDeathTest, ARequestIsHeldUntilTheOwnerEndsTheProcessAsItWouldHave) {
  for (int signal_number : kSignals) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          default_signals();
          HeldInterrupts held;
          raise(signal_number);
          if (!held.arrived()) _exit(10);
          std::fputs("still running\n", stderr);
          held.end_if_arrived();
          _exit(11);
        },
        ::testing::KilledBySignal(signal_number), "still running");
  }
}

TEST(HeldInterruptsDeathTest, WithoutARequestTheWorkGoesOnAndAfterTheScopeRequestsEndItAgain) {
  EXPECT_EXIT(
      {
        default_signals();
        {
          HeldInterrupts held;
          if (held.arrived()) _exit(10);
          held.end_if_arrived();
        }
        std::fputs("went on\n", stderr);
        raise(SIGTERM);
        _exit(11);
      },
      ::testing::KilledBySignal(SIGTERM), "went on");
}

TEST(HeldInterruptsDeathTest, ASignalIgnoredFromTheStartStaysIgnored) {
  EXPECT_EXIT(
      {
        default_signals();
        signal(SIGHUP, SIG_IGN);  // as nohup starts a program
        HeldInterrupts held;
        raise(SIGHUP);
        _exit(held.arrived() ? 10 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(RemoveOnInterruptDeathTest, TheRegisteredFileIsRemovedWhenASignalEndsTheProcess) {
  testing::TempDir dir;
  for (bool forgotten : {false, true}) {
    SCOPED_TRACE(forgotten ? "forgotten" : "registered");
    std::string path = dir.write("script.hxp.tmp", "half a script");
    EXPECT_EXIT(
        {
          default_signals();
          remove_on_interrupt(path.c_str());
          if (forgotten) forget_on_interrupt();
          raise(SIGTERM);
          _exit(11);
        },
        ::testing::KilledBySignal(SIGTERM), "");
    // The file is left behind only when forget_on_interrupt() cleared the registration before the
    // SIGTERM.
    EXPECT_EQ(std::filesystem::exists(path), forgotten);
  }
}

}  // namespace
}  // namespace hexpoke::platform
