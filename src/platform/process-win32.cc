// The process on Windows: its standard handles, its arguments and its
// working directory.
#include "platform/win32.h"

#include "platform/process.h"

// The arguments reach main as the runtime splits the command line, and a "*"
// or "?" in them stays as it is: the MinGW runtime would otherwise expand
// them against the file names in the current directory.
extern "C" {
int _dowildcard = 0;

// The C runtime's split of the command line into wide arguments
// (msvcrt.dll), by the same rules as main's. Its headers do not declare it.
struct RuntimeStartupInfo {
  int new_mode;
};
int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expand_wildcards,
                   RuntimeStartupInfo* startup);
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
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  RuntimeStartupInfo startup{0};
  std::vector<Argument> arguments;
  if (__wgetmainargs(&count, &wide, &environment, 0, &startup) != 0 || wide == nullptr) {
    // Without the arguments as the system holds them, none of main's can be
    // trusted to be the one the user typed.
    for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], false, std::nullopt});
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    std::wstring_view given = wide[i];
    std::optional<std::string> ansi = from_wide(given, CP_ACP);
    arguments.push_back({ansi ? *ansi : shown_in_ansi(given), ansi.has_value(), from_wide(given, CP_UTF8)});
  }
  return arguments;
}

bool slash_question_asks_for_help() { return true; }

std::string manual_page(std::string_view program) { return std::string(program) + ".txt"; }

std::optional<Name> current_directory() {
  // The program holds a path in 512 bytes; a longer directory is not used.
  wchar_t buffer[512];
  DWORD length = GetCurrentDirectoryW(512, buffer);
  if (length == 0 || length >= 512) return std::nullopt;
  std::wstring_view wide(buffer, length);
  std::optional<Name> directory;
  if (std::optional<std::string> ansi = from_wide(wide, CP_ACP))
    directory = Name{std::move(*ansi), NameEncoding::ansi};
  else if (std::optional<std::string> utf8 = from_wide(wide, CP_UTF8))
    directory = Name{std::move(*utf8), NameEncoding::utf8};
  if (!directory || directory->text.size() >= 512) return std::nullopt;
  return directory;
}

}  // namespace hexpoke::platform
