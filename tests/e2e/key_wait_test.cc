// The key wait tried for real: the program runs with a pseudo-terminal as its
// controlling terminal, whose special characters are those of a new terminal
// (Ctrl+C, Ctrl+\, Ctrl+Z and Ctrl+S are signal and flow-control keys), while
// its standard input and output go elsewhere.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "e2e/messages.h"
#include "support/pause.h"
#include "support/program.h"
#include "support/terminal_session.h"

namespace hexpoke::testing {
namespace {

using namespace std::chrono_literals;

// The prompt as it stands while the program waits: no reset sequence yet.
std::string waiting_prompt() { return "\x1b[37m" + sjis(kPressAnyKey); }
const std::string kPromptEnd = "\x1b[0m\n";

class KeyWait : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_windows_program()) GTEST_SKIP() << "the POSIX terminal key wait";
  }
};

TEST_F(KeyWait, OneKeyEndsTheWaitWithoutEchoAndTheModeIsRestored) {
  TerminalSession session({});
  ASSERT_TRUE(session.shows(waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms)) << "did not wait";
  EXPECT_TRUE(session.mode_is_raw());
  session.type("x");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_TRUE(session.shows(waiting_prompt() + kPromptEnd));
  EXPECT_EQ(session.displayed(), "");
  EXPECT_TRUE(session.mode_is_initial());
  EXPECT_EQ(session.unread_input(), "");
}

TEST_F(KeyWait, EveryScriptRunEndsWithTheWait) {
  TerminalSession session({.arguments = {"no-such-script.hxp"}});
  ASSERT_TRUE(session.shows(red(kScriptNotFound) + waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms)) << "did not wait";
  session.type("\r");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
}

TEST_F(KeyWait, SignalAndFlowControlKeysAreOrdinaryKeys) {
  const struct {
    const char* name;
    std::string key;
  } cases[] = {{"Ctrl+C", "\x03"}, {"Ctrl+Z", "\x1a"}, {"Ctrl+\\", "\x1c"}, {"Ctrl+S", "\x13"}, {"Enter", "\r"}};
  for (const auto& c : cases) {
    TerminalSession session({});
    ASSERT_TRUE(session.raw_within(3s)) << c.name;
    session.type(c.key);
    ASSERT_TRUE(session.ends_within(3s)) << c.name;
    EXPECT_TRUE(session.exited_normally_with_0()) << c.name;
    EXPECT_TRUE(session.shows(waiting_prompt() + kPromptEnd)) << c.name;
    EXPECT_EQ(session.displayed(), "") << c.name;
    EXPECT_TRUE(session.mode_is_initial()) << c.name;
    EXPECT_EQ(session.unread_input(), "") << c.name;
  }
}

TEST_F(KeyWait, AKeyTypedWhileThePromptIsWrittenIsAKey) {
  if (std::string why = PausePoint::unavailable(); !why.empty()) GTEST_SKIP() << why;
  // The usage screen is the first write, the prompt the second: the program
  // is held inside the prompt's write while Ctrl+C is typed, as expect, tmux
  // or a fast typist types it.
  std::atomic<TerminalSession*> running{nullptr};
  std::atomic<bool> raw_at_prompt{false};
  PausePoint at_prompt(PausePoint::OutputWrite{2}, [&](pid_t) {
    while (!running) std::this_thread::sleep_for(1ms);
    raw_at_prompt = running.load()->mode_is_raw();
    running.load()->type("\x03");
    std::this_thread::sleep_for(200ms);  // time for a signal, if the key made one
  });
  RunOptions held;
  at_prompt.prepare(held);
  TerminalSession session({.environment = held.environment});
  running = &session;
  ASSERT_TRUE(session.ends_within(10s));
  EXPECT_TRUE(at_prompt.reached());
  EXPECT_TRUE(raw_at_prompt) << "the prompt was written before the terminal was ready";
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_TRUE(session.shows(waiting_prompt() + kPromptEnd));
  EXPECT_TRUE(session.mode_is_initial());
  EXPECT_EQ(session.unread_input(), "");
}

TEST_F(KeyWait, AKeyThatSendsSeveralBytesIsConsumedWhole) {
  for (std::string key : {"\x1b", "\x1b[A", "\x1b[15~", "\x1bOP", "\x1b[[A", "\x1b" "a", "\xc3\xa9", "\xe3\x81\x82"}) {
    TerminalSession session({});
    ASSERT_TRUE(session.raw_within(3s));
    session.type(key);
    ASSERT_TRUE(session.ends_within(3s));
    EXPECT_EQ(session.unread_input(), "") << "left of the key " << key.substr(1);
  }
}

TEST_F(KeyWait, KeysTypedAheadAreKeptAndTheFirstEndsTheWait) {
  TerminalSession session({.typed_ahead = "ab"});
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_EQ(session.unread_input(), "b");
}

TEST_F(KeyWait, RedirectedInputDoesNotEndTheWait) {
  TerminalSession session({.standard_input = "x\ny\n"});
  ASSERT_TRUE(session.shows(waiting_prompt()));
  EXPECT_FALSE(session.ends_within(300ms));
  session.type(" ");
  EXPECT_TRUE(session.ends_within(3s));
}

TEST_F(KeyWait, ASignalThatEndsTheProgramRestoresTheMode) {
  // Every signal whose default is to end the process and that another
  // process may send while the program waits.
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
                            SIGPOLL, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMAX}) {
    TerminalSession session({});
    ASSERT_TRUE(session.raw_within(3s));
    kill(session.pid(), signal_number);
    ASSERT_TRUE(session.ends_within(3s)) << signal_number;
    EXPECT_TRUE(session.killed_by(signal_number)) << signal_number;
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
  }
}

TEST_F(KeyWait, AStopRestoresTheModeAndAContinueResumesTheWait) {
  for (int signal_number : {SIGTSTP, SIGTTIN}) {
    TerminalSession session({});
    ASSERT_TRUE(session.shows(waiting_prompt()));
    ASSERT_TRUE(session.raw_within(3s));
    kill(session.pid(), signal_number);
    ASSERT_TRUE(session.stopped_within(3s)) << signal_number;
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
    kill(session.pid(), SIGCONT);
    EXPECT_TRUE(session.raw_within(3s)) << signal_number;
    session.type("q");
    ASSERT_TRUE(session.ends_within(3s)) << signal_number;
    EXPECT_TRUE(session.exited_normally_with_0()) << signal_number;
    EXPECT_TRUE(session.mode_is_initial()) << signal_number;
  }
}

TEST_F(KeyWait, ASignalThatTheProgramWasToldToIgnoreStaysIgnored) {
  // As nohup starts it: a hangup during the wait does not end it.
  TerminalSession session({.ignored = {SIGHUP, SIGUSR1}});
  ASSERT_TRUE(session.raw_within(3s));
  kill(session.pid(), SIGHUP);
  kill(session.pid(), SIGUSR1);
  EXPECT_FALSE(session.ends_within(300ms));
  EXPECT_TRUE(session.mode_is_raw());
  session.type("q");
  ASSERT_TRUE(session.ends_within(3s));
  EXPECT_TRUE(session.exited_normally_with_0());
  EXPECT_TRUE(session.mode_is_initial());
}

// Also the Windows program: started from a pipe under Wine it has no console.
TEST(NoTerminal, TheKeyWaitEndsAtOnce) {
  RunResult result = run_hexpoke({});
  EXPECT_FALSE(result.timed_out);
  EXPECT_TRUE(result.out.ends_with(prompt()));
}

}  // namespace
}  // namespace hexpoke::testing
