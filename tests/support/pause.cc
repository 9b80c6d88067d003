#include "support/pause.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#ifndef HEXPOKE_PAUSE_SHIM
#define HEXPOKE_PAUSE_SHIM ""
#endif

namespace hexpoke::testing {
namespace {

// Both ends of a FIFO opened at once, so that neither side ever waits for the
// other to open it (Linux allows a FIFO to be opened for reading and writing).
int open_fifo(const std::string& path) {
  mkfifo(path.c_str(), 0666);
  chmod(path.c_str(), 0666);  // the program may run as another user
  return open(path.c_str(), O_RDWR | O_CLOEXEC);
}

}  // namespace

PausePoint::PausePoint(std::string file_name, int count, Action at_pause, Action after_resume)
    : at_("HEXPOKE_PAUSE_AT=" + file_name + ":" + std::to_string(count)),
      at_pause_(std::move(at_pause)),
      after_resume_(std::move(after_resume)),
      paused_(open_fifo(fifo_dir_.file("paused"))),
      resume_(open_fifo(fifo_dir_.file("resume"))),
      watcher_([this] { watch(); }) {}

PausePoint::PausePoint(OutputWrite write, Action at_pause, Action after_resume)
    : at_("HEXPOKE_PAUSE_WRITE=" + std::to_string(write.count)),
      at_pause_(std::move(at_pause)),
      after_resume_(std::move(after_resume)),
      paused_(open_fifo(fifo_dir_.file("paused"))),
      resume_(open_fifo(fifo_dir_.file("resume"))),
      watcher_([this] { watch(); }) {}

PausePoint::PausePoint(FileWrite write, Action at_pause, Action after_resume)
    : at_("HEXPOKE_PAUSE_FILE_WRITE=" + write.file_name + ":" + std::to_string(write.count)),
      at_pause_(std::move(at_pause)),
      after_resume_(std::move(after_resume)),
      paused_(open_fifo(fifo_dir_.file("paused"))),
      resume_(open_fifo(fifo_dir_.file("resume"))),
      watcher_([this] { watch(); }) {}

PausePoint::~PausePoint() {
  stop_ = true;
  watcher_.join();
  close(paused_);
  close(resume_);
}

std::string PausePoint::unavailable() {
  if (std::getenv("HEXPOKE_RUNNER") || testing_windows_program())
    return "the program runs under a runner, which a preloaded library cannot hold";
  if (!std::filesystem::exists(HEXPOKE_PAUSE_SHIM)) return "the pause library was not built";
  return "";
}

void PausePoint::prepare(RunOptions& options) const {
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment.push_back(std::string("LD_PRELOAD=") + HEXPOKE_PAUSE_SHIM);
  options.environment.push_back(at_);
  options.environment.push_back("HEXPOKE_PAUSE_DIR=" + fifo_dir_.path().string());
  // A program built with AddressSanitizer by g++ wants its runtime loaded
  // before any other library; the preloaded one comes first.
  options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                                ":verify_asan_link_order=0");
}

void PausePoint::watch() {
  std::string pid;
  while (!stop_ && !pid.ends_with('\n')) {
    pollfd ready{paused_, POLLIN, 0};
    if (poll(&ready, 1, 50) != 1) continue;
    char buffer[32];
    ssize_t n = read(paused_, buffer, sizeof buffer);
    if (n > 0) pid.append(buffer, static_cast<std::size_t>(n));
  }
  if (!pid.ends_with('\n')) return;
  pid_t program = static_cast<pid_t>(std::stol(pid));
  // Before the action: an action that ends the program lets the test go on
  // at once.
  reached_ = true;
  if (at_pause_) at_pause_(program);
  char go = fail_reads_ ? 'f' : 'g';
  ssize_t ignored = write(resume_, &go, 1);
  (void)ignored;
  if (after_resume_) after_resume_(program);
}

}  // namespace hexpoke::testing
