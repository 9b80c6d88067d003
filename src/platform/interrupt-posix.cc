// SIGINT, SIGTERM and SIGHUP on POSIX. One handler serves both uses: while
// held it records the signal; otherwise it removes the registered file and
// ends the process by the signal's default action. Everything it touches is
// a lock-free atomic or a sig_atomic_t, and it calls only async-signal-safe
// functions (unlink, sigaction, sigprocmask, raise, _exit).
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/interrupt.h"
#include "platform/posix.h"

namespace hexpoke::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<char*> registered_file{nullptr};
static_assert(std::atomic<char*>::is_always_lock_free, "the handler reads it");
volatile sig_atomic_t holding = 0;
volatile sig_atomic_t arrived_signal = 0;

// Ends the process as the signal would have without a handler. The signal
// is blocked while its handler runs, so it is unblocked to be delivered
// again; should it still not end the process, the status is the one a
// shell gives to a process that it ended.
[[noreturn]] void die_by(int signal_number) {
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal_number);
  _exit(128 + signal_number);
}

void remove_registered_file() {
  if (char* path = registered_file.load()) unlink(path);
}

void on_signal(int signal_number) {
  int saved_errno = errno;
  if (holding) {
    if (!arrived_signal) arrived_signal = signal_number;
    errno = saved_errno;
    return;
  }
  remove_registered_file();
  die_by(signal_number);
}

// Installs the handler once, for the signals that the process does not
// ignore. While it runs, the other two are blocked, so that one request
// is handled whole before the next.
void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = on_signal;
  action.sa_flags = SA_RESTART;  // reads and writes go on as if nothing came
  sigemptyset(&action.sa_mask);
  for (int signal_number : kSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kSignals) {
    struct sigaction old {};
    if (sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    sigaction(signal_number, &action, nullptr);
  }
}

// Blocks the signals while the registration changes, so that the handler
// never sees a path that is being freed.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : kSignals) sigaddset(&set, signal_number);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_;
};

void replace_registered_file(char* path) {
  char* old;
  {
    SignalsBlocked blocked;
    old = registered_file.exchange(path);
  }
  delete[] old;
}

}  // namespace

void remove_on_interrupt(const NativeChar* native_path) {
  install_handler();
  std::size_t length = std::strlen(native_path);
  char* copy = new char[length + 1];
  std::memcpy(copy, native_path, length + 1);
  replace_registered_file(copy);
}

void forget_on_interrupt() { replace_registered_file(nullptr); }

bool remove_on_interrupt(std::string_view path) {
  NativePath native(path);
  remove_on_interrupt(native.c_str());
  return true;
}

HeldInterrupts::HeldInterrupts() {
  install_handler();
  arrived_signal = 0;
  holding = 1;
}

HeldInterrupts::~HeldInterrupts() {
  holding = 0;
  arrived_signal = 0;
}

bool HeldInterrupts::arrived() const { return arrived_signal != 0; }

void HeldInterrupts::end_if_arrived() const {
  int signal_number = arrived_signal;
  if (signal_number == 0) return;
  SignalsBlocked blocked;  // no second request in between
  holding = 0;
  remove_registered_file();
  die_by(signal_number);
}

}  // namespace hexpoke::platform
