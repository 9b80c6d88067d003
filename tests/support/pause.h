// Holds a run of the program at the moment it opens a named file for the
// count-th time, or writes to standard output for the count-th time, so that
// a test can act from outside at exactly that moment: between the two passes
// of a script it is the second open of the script; the key prompt after the
// usage screen is the second write.
// The holding is done by pause_shim.cc, loaded into the program with
// LD_PRELOAD; the program itself is the one that users run.
#ifndef HEXPOKE_TESTS_SUPPORT_PAUSE_H_
#define HEXPOKE_TESTS_SUPPORT_PAUSE_H_

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "support/program.h"
#include "support/temp_dir.h"

namespace hexpoke::testing {

class PausePoint {
 public:
  using Action = std::function<void(pid_t program)>;

  // at_pause runs while the program is held; after_resume runs as soon as it
  // has been let go on.
  PausePoint(std::string file_name, int count, Action at_pause, Action after_resume = {});
  // Holds it at the count-th write to standard output instead.
  struct OutputWrite {
    int count;
  };
  PausePoint(OutputWrite write, Action at_pause, Action after_resume = {});
  // Holds it at the count-th write to a file of that name, counted over
  // every descriptor the program opens for it.
  struct FileWrite {
    std::string file_name;
    int count;
  };
  PausePoint(FileWrite write, Action at_pause, Action after_resume = {});
  ~PausePoint();
  PausePoint(const PausePoint&) = delete;
  PausePoint& operator=(const PausePoint&) = delete;

  // Empty when a program run can be held; else why it cannot.
  static std::string unavailable();

  // Adds what the run needs to be held here.
  void prepare(RunOptions& options) const;

  // Makes every read of what the held open opens fail, as on a disk that
  // gives an I/O error; the file itself stays the same.
  void fail_reads_after_resume() { fail_reads_ = true; }

  // Whether the program got there.
  bool reached() const { return reached_; }

 private:
  void watch();

  std::string at_;  // the setting of the library that says where
  Action at_pause_, after_resume_;
  TempDir fifo_dir_;
  int paused_ = -1, resume_ = -1;
  std::atomic<bool> stop_{false}, reached_{false}, fail_reads_{false};
  std::thread watcher_;
};

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_PAUSE_H_
