// Ctrl+C, Ctrl+Break and the closing of the console on Windows. The system
// calls the handler on a thread of its own, so the registered file is
// guarded by a lock. The handler deletes the registered file by its name:
// the temporary file of an output, which output_file-win32.cc opens with
// FILE_SHARE_DELETE so that the delete succeeds while the main thread still
// holds it (the file goes when that handle closes, as the process ends). An
// apply's journal needs no such help: until it is whole it is marked to be
// deleted when its handle closes (File::unnamed_beside), which the system
// does however the process ends.
#include "platform/win32.h"

#include <atomic>
#include <string>

#include "platform/interrupt.h"

namespace hexpoke::platform {
namespace {

SRWLOCK file_lock = SRWLOCK_INIT;
std::wstring* registered_file = nullptr;  // guarded by file_lock
std::atomic<bool> holding{false};
std::atomic<bool> arrived_request{false};
HANDLE hold_released = nullptr;  // set while nothing is held

bool ends_process(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT ||
         event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
}

void remove_registered_file() {
  AcquireSRWLockExclusive(&file_lock);
  if (registered_file) DeleteFileW(registered_file->c_str());
  ReleaseSRWLockExclusive(&file_lock);
}

BOOL WINAPI on_console_event(DWORD event) {
  if (!ends_process(event)) return FALSE;
  if (holding) {
    arrived_request = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;  // handled: the process goes on
    // Closing the console ends the process as soon as this returns, and a
    // few seconds later in any case: the work held is given that time.
    WaitForSingleObject(hold_released, INFINITE);
  }
  remove_registered_file();
  return FALSE;  // the system's own handler ends the process
}

void install_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  hold_released = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

void replace_registered_file(std::wstring* path) {
  AcquireSRWLockExclusive(&file_lock);
  std::wstring* old = registered_file;
  registered_file = path;
  ReleaseSRWLockExclusive(&file_lock);
  delete old;
}

}  // namespace

void remove_on_interrupt(const NativeChar* native_path) {
  install_handler();
  replace_registered_file(new std::wstring(native_path));
}

void forget_on_interrupt() { replace_registered_file(nullptr); }

bool remove_on_interrupt(std::string_view path) {
  WidePath native(path);
  if (*native.c_str() == L'\0') return false;
  remove_on_interrupt(native.c_str());
  return true;
}

HeldInterrupts::HeldInterrupts() {
  install_handler();
  arrived_request = false;
  if (hold_released) ResetEvent(hold_released);
  holding = true;
}

HeldInterrupts::~HeldInterrupts() {
  holding = false;
  arrived_request = false;
  if (hold_released) SetEvent(hold_released);
}

bool HeldInterrupts::arrived() const { return arrived_request; }

void HeldInterrupts::end_if_arrived() const {
  if (!arrived_request) return;
  remove_registered_file();
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

}  // namespace hexpoke::platform
