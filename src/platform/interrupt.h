// The requests from outside that end a run: SIGINT (Ctrl+C), SIGTERM and
// SIGHUP on POSIX; Ctrl+C, Ctrl+Break and the closing of the console window
// on Windows. Two things are done about them:
//   - a file that must not be left behind (the temporary file of an output
//     that is being written) is removed when one of them ends the process;
//   - a stretch of work that must not be cut in two (the writes of an apply
//     pass) holds them off: the one that comes is recorded, and once the
//     work is whole the process ends as it would have ended it.
// A request that the process was started to ignore (nohup, a background job
// of a shell without job control) stays ignored.
#ifndef HEXPOKE_PLATFORM_INTERRUPT_H_
#define HEXPOKE_PLATFORM_INTERRUPT_H_

#include <string_view>

namespace hexpoke::platform {

// A path as the system takes it (the native form: '/' on POSIX, UTF-16 on
// Windows), so that nothing has to be converted while the process ends.
#if defined(_WIN32)
using NativeChar = wchar_t;
#else
using NativeChar = char;
#endif

// From now until forget_on_interrupt(), the file at the native path is
// removed when one of the requests ends the process. One file at a time: a
// second call takes the place of the first. The path is copied.
void remove_on_interrupt(const NativeChar* native_path);
void forget_on_interrupt();
// The same for a program-form path, converted to the native form here, while
// no request is being handled; false, and nothing registered, when it has no
// native form (on Windows, text that the code page cannot hold).
bool remove_on_interrupt(std::string_view path);

// While one is alive, the requests do not end the process: the first that
// comes is recorded. What to do about it is the owner's decision, once the
// work it protects is whole: end_if_arrived() ends the process then. A
// request that came while held and was not acted on is forgotten when the
// scope ends. One scope at a time.
//
//   {
//     platform::HeldInterrupts held;
//     ... writes that must be made whole ...
//     held.end_if_arrived();  // after the work is whole (or put back)
//   }
class HeldInterrupts {
 public:
  HeldInterrupts();
  ~HeldInterrupts();
  HeldInterrupts(const HeldInterrupts&) = delete;
  HeldInterrupts& operator=(const HeldInterrupts&) = delete;

  // Whether a request came while held.
  bool arrived() const;
  // When one came, ends the process as it would have ended it unheld: the
  // file registered above is removed, and the request's default action
  // ends the process (on POSIX killed by the signal, which a shell reports
  // as exit status 128 + its number; on Windows the exit status of Ctrl+C,
  // STATUS_CONTROL_C_EXIT). Returns when none came.
  void end_if_arrived() const;
};

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_INTERRUPT_H_
