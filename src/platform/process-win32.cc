// The process on Windows: its standard handles, its arguments and its
// working directory.
#include "platform/win32.h"

#include "platform/process.h"

// The arguments reach main as the runtime splits the command line, and a "*"
// or "?" in them stays as it is: the MinGW runtime would otherwise expand
// them against the file names in the current directory.
extern "C" {
int _dowildcard = 0;
}

namespace hexpoke::platform {

void prepare_console();  // console-win32.cc

namespace {

// Every standard handle is one: a process started without one gets the
// null device in its place, so that what the program writes there goes
// nowhere rather than fails.
void make_sure_of_standard_handles() {
  constexpr DWORD kStandard[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (DWORD which : kStandard) {
    HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) continue;
    HANDLE null = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (null != INVALID_HANDLE_VALUE) SetStdHandle(which, null);
  }
}

}  // namespace

void prepare_process() {
  make_sure_of_standard_handles();
  // A probe of a drive without a medium must fail like any missing file,
  // not stop the run with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  prepare_console();
}

std::vector<Argument> program_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], true});
  return arguments;
}

std::optional<std::string> current_directory() {
  // The program holds a path in 512 bytes; a longer directory is not used.
  char buffer[512];
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return std::nullopt;
  return std::string(buffer, length);
}


}  // namespace hexpoke::platform
