// The platform layer for Windows. Paths pass through unchanged: the program's
// own form, where '\' and '/' both separate, is the native one.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/console_keys.h"
#include "platform/escapes.h"
#include "platform/output_form.h"
#include "platform/platform.h"

// The arguments reach main as the runtime splits the command line, and a "*"
// or "?" in them stays as it is: the MinGW runtime would otherwise expand
// them against the file names in the current directory.
extern "C" {
int _dowildcard = 0;
}

namespace hexpoke::platform {
namespace {

namespace keys = console_keys;

static_assert(keys::kKeyEvent == KEY_EVENT && keys::kMouseEvent == MOUSE_EVENT &&
              keys::kWindowBufferSizeEvent == WINDOW_BUFFER_SIZE_EVENT && keys::kMenuEvent == MENU_EVENT &&
              keys::kFocusEvent == FOCUS_EVENT);
static_assert(keys::kProcessedInput == ENABLE_PROCESSED_INPUT && keys::kLineInput == ENABLE_LINE_INPUT &&
              keys::kEchoInput == ENABLE_ECHO_INPUT && keys::kWindowInput == ENABLE_WINDOW_INPUT &&
              keys::kMouseInput == ENABLE_MOUSE_INPUT && keys::kInsertMode == ENABLE_INSERT_MODE &&
              keys::kQuickEditMode == ENABLE_QUICK_EDIT_MODE && keys::kExtendedFlags == ENABLE_EXTENDED_FLAGS &&
              keys::kVirtualTerminalInput == ENABLE_VIRTUAL_TERMINAL_INPUT);
static_assert(keys::kVkShift == VK_SHIFT && keys::kVkControl == VK_CONTROL && keys::kVkMenu == VK_MENU &&
              keys::kVkCapital == VK_CAPITAL && keys::kVkLeftWindows == VK_LWIN &&
              keys::kVkRightWindows == VK_RWIN && keys::kVkNumLock == VK_NUMLOCK &&
              keys::kVkScrollLock == VK_SCROLL && keys::kVkLeftShift == VK_LSHIFT &&
              keys::kVkRightShift == VK_RSHIFT && keys::kVkLeftControl == VK_LCONTROL &&
              keys::kVkRightControl == VK_RCONTROL && keys::kVkLeftMenu == VK_LMENU &&
              keys::kVkRightMenu == VK_RMENU);

// Offsets reach the system as two 32-bit halves: nothing of a 64-bit offset
// may be lost on the way.
static_assert(sizeof(DWORD) == 4 && sizeof(LARGE_INTEGER) == 8, "file offsets must be 64-bit");

static_assert(escapes::kForegroundBlue == FOREGROUND_BLUE && escapes::kForegroundGreen == FOREGROUND_GREEN &&
              escapes::kForegroundRed == FOREGROUND_RED && escapes::kForegroundIntensity == FOREGROUND_INTENSITY);

// The code page of the program's texts.
constexpr UINT kProgramCodePage = 932;

HANDLE handle_of(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// An OVERLAPPED that makes a synchronous ReadFile or WriteFile start at the
// absolute offset.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// Why the last failed call of this interface failed.
DWORD g_last_error = 0;

bool ansi_lead_byte(unsigned char byte) { return IsDBCSLeadByteEx(CP_ACP, byte) != FALSE; }

// A program-form path as the wide file calls take it. The ANSI text is
// converted as the "A" calls convert it (code page CP_ACP). A path whose full
// form has MAX_PATH characters or more, which the classic form refuses, goes
// in its extended-length form ("\\?\"). Either is made from the full path
// that GetFullPathNameW gives: absolute, with backslashes only and without
// "." or ".." steps, as the classic form resolves a path; a device name
// (NUL, CON) becomes its device path ("\\.\NUL"). Paths of the
// program's length stay on the stack: a script line allocates nothing.
class WidePath {
 public:
  explicit WidePath(std::string_view path) {
    wchar_t* given = given_;
    if (path.size() >= kOnStack) {
      given_on_heap_.resize(path.size() + 1);
      given = given_on_heap_.data();
    }
    int length = 0;
    if (!path.empty()) {
      length = MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), given,
                                   static_cast<int>(path.size()));
      if (length == 0) return;
    }
    given[length] = L'\0';
    path_ = given;
    // The full length, or when the buffer is too small the room it needs.
    DWORD full = GetFullPathNameW(given, kOnStack, full_, nullptr);
    if (full == 0) return;  // fails in the open
    if (full < MAX_PATH) {
      path_ = full_;  // the classic form serves
      return;
    }
    std::wstring_view full_path(full_, full);
    std::wstring full_on_heap;
    if (full >= kOnStack) {
      full_on_heap.resize(full);
      full = GetFullPathNameW(given, full, full_on_heap.data(), nullptr);
      if (full == 0 || full >= full_on_heap.size()) return;
      full_path = std::wstring_view(full_on_heap.data(), full);
    }
    extended_ = extended_length_path(full_path);
    path_ = extended_.c_str();
  }
  WidePath(const WidePath&) = delete;
  WidePath& operator=(const WidePath&) = delete;

  const wchar_t* c_str() const { return path_; }

 private:
  static constexpr DWORD kOnStack = 1024;
  wchar_t given_[kOnStack];
  wchar_t full_[kOnStack];
  std::wstring given_on_heap_;
  std::wstring extended_;
  const wchar_t* path_ = L"";
};

keys::InputEvent event_of(const INPUT_RECORD& record) {
  keys::InputEvent event;
  event.type = record.EventType;
  if (record.EventType == KEY_EVENT) {
    event.key_down = record.Event.KeyEvent.bKeyDown != FALSE;
    event.virtual_key = record.Event.KeyEvent.wVirtualKeyCode;
  }
  return event;
}

// ---- Console output and its restoration -----------------------------------

// The console as the program found it, how standard output is written, and
// the key wait's console input while it is raw. Set by prepare_process();
// the console event handler, which runs on a thread of its own, restores
// from here, so changes of the modes are made under g_console_lock.
struct Console {
  output_form::Form form = output_form::Form::bytes;
  HANDLE out = INVALID_HANDLE_VALUE;
  bool output_mode_set = false;  // the output mode was changed and is put back
  DWORD saved_output_mode = 0;
  bool has_attributes = false;  // the original attributes are known
  WORD original_attributes = 0;
  HANDLE input = INVALID_HANDLE_VALUE;  // the key wait's console input, while it is raw
  DWORD saved_input_mode = 0;
  bool ending = false;  // a console event ends the process: nothing is changed any more
};
Console g_console;
SRWLOCK g_console_lock = SRWLOCK_INIT;

class ConsoleLock {
 public:
  ConsoleLock() { AcquireSRWLockExclusive(&g_console_lock); }
  ~ConsoleLock() { ReleaseSRWLockExclusive(&g_console_lock); }
  ConsoleLock(const ConsoleLock&) = delete;
  ConsoleLock& operator=(const ConsoleLock&) = delete;
};

// Puts the console back as the program found it, as the process ends: the
// input mode of a key wait, the colours of a message that was cut short, the
// output mode. A key wait changes nothing any more afterwards.
void restore_console() {
  ConsoleLock lock;
  g_console.ending = true;
  if (g_console.input != INVALID_HANDLE_VALUE) {
    SetConsoleMode(g_console.input, g_console.saved_input_mode);
    g_console.input = INVALID_HANDLE_VALUE;
  }
  if (g_console.has_attributes) SetConsoleTextAttribute(g_console.out, g_console.original_attributes);
  if (g_console.output_mode_set) {
    SetConsoleMode(g_console.out, g_console.saved_output_mode);
    g_console.output_mode_set = false;
  }
}

// Ctrl+C, Ctrl+Break, the console window being closed, a logoff or shutdown:
// the console is put back, then the default handler ends the process. A
// Ctrl+C that the process was started to ignore never comes here.
BOOL WINAPI on_console_event(DWORD) {
  restore_console();
  return FALSE;
}

// Whether the console interprets escapes once asked to: some consoles take
// the mode and still show the escape as text. Tried on a screen buffer of
// its own, which is never shown: the reset sequence must leave its cursor
// where it was.
bool console_interprets_escapes() {
  HANDLE scratch = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
  if (scratch == INVALID_HANDLE_VALUE) return false;
  bool interprets = false;
  DWORD mode = 0;
  if (GetConsoleMode(scratch, &mode) &&
      SetConsoleMode(scratch, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    CONSOLE_SCREEN_BUFFER_INFO before{}, after{};
    DWORD written = 0;
    interprets = GetConsoleScreenBufferInfo(scratch, &before) && WriteConsoleW(scratch, L"\x1b[0m", 4, &written, nullptr) &&
                 GetConsoleScreenBufferInfo(scratch, &after) &&
                 after.dwCursorPosition.X == before.dwCursorPosition.X &&
                 after.dwCursorPosition.Y == before.dwCursorPosition.Y;
  }
  CloseHandle(scratch);
  return interprets;
}

void choose_output_form() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  bool console = out != nullptr && out != INVALID_HANDLE_VALUE && GetConsoleMode(out, &mode);
  bool escapes = false;
  if (console) {
    ConsoleLock lock;
    g_console.out = out;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(out, &info)) {
      g_console.has_attributes = true;
      g_console.original_attributes = info.wAttributes;
    }
    if (console_interprets_escapes() && SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
      escapes = true;
      g_console.output_mode_set = true;
      g_console.saved_output_mode = mode;
    }
  }
  g_console.form = output_form::choose(console ? output_form::Destination::console : output_form::Destination::other,
                                       {}, escapes)
                       .form;
}

// Standard output is a text stream: every line feed goes out as CR LF.
std::string with_crlf(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size() + static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')));
  for (char c : bytes) {
    if (c == '\n') text += '\r';
    text += c;
  }
  return text;
}

// Writes the bytes whole; false, with the reason kept, when they could not
// all be written.
bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), chunk, &written, nullptr) || written == 0) {
      g_last_error = GetLastError();
      return false;
    }
    bytes.remove_prefix(written);
  }
  return true;
}

// Standard output as a file or a pipe: the bytes as they are.
void write_file(std::string_view bytes) { write_all(GetStdHandle(STD_OUTPUT_HANDLE), bytes); }

void write_console(std::wstring_view text) {
  // Old consoles take a limited amount in one call.
  constexpr std::size_t kChunk = 8192;
  while (!text.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(text.size(), kChunk));
    if (!WriteConsoleW(g_console.out, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

// Appends the Shift_JIS text as wide characters, read as code page 932 is,
// whatever code page the console uses; false when it cannot be read so.
bool append_wide(std::string_view text, std::wstring& wide) {
  std::string crlf = with_crlf(text);
  int size = static_cast<int>(crlf.size());
  int length = MultiByteToWideChar(kProgramCodePage, MB_ERR_INVALID_CHARS, crlf.data(), size, nullptr, 0);
  if (length <= 0) return false;
  std::size_t used = wide.size();
  wide.resize(used + static_cast<std::size_t>(length));
  return MultiByteToWideChar(kProgramCodePage, MB_ERR_INVALID_CHARS, crlf.data(), size, wide.data() + used, length) ==
         length;
}

// One write in a console form: texts as wide characters; escapes passed to
// a console that interprets them, or turned into attributes.
void write_to_console(std::string_view bytes) {
  std::wstring wide;
  while (!bytes.empty()) {
    escapes::Piece piece = escapes::next_piece(bytes);
    if (!piece.escape) {
      if (!append_wide(piece.bytes, wide)) {
        write_console(wide);
        wide.clear();
        write_file(with_crlf(piece.bytes));
      }
    } else if (g_console.form == output_form::Form::console_escapes) {
      wide.append(piece.bytes.begin(), piece.bytes.end());  // ASCII
    } else {
      write_console(wide);
      wide.clear();
      CONSOLE_SCREEN_BUFFER_INFO info{};
      if (!GetConsoleScreenBufferInfo(g_console.out, &info)) continue;
      std::optional<std::uint16_t> attributes =
          escapes::attributes_after(piece.bytes, info.wAttributes, g_console.original_attributes);
      if (attributes) SetConsoleTextAttribute(g_console.out, *attributes);
    }
  }
  write_console(wide);
}

// The key wait's console input in raw mode, registered so that a console
// event puts it back; false when it stays as it is.
bool enter_raw_input(HANDLE input, DWORD saved_mode) {
  ConsoleLock lock;
  if (g_console.ending || !SetConsoleMode(input, keys::raw_input_mode(saved_mode))) return false;
  g_console.input = input;
  g_console.saved_input_mode = saved_mode;
  return true;
}

void leave_raw_input() {
  ConsoleLock lock;
  if (g_console.input == INVALID_HANDLE_VALUE) return;
  SetConsoleMode(g_console.input, g_console.saved_input_mode);
  g_console.input = INVALID_HANDLE_VALUE;
}

}  // namespace

void prepare_process() {
  // A probe of a drive without a medium must fail like any missing file,
  // not stop the run with a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  choose_output_form();
  SetConsoleCtrlHandler(on_console_event, TRUE);
  std::atexit(restore_console);
}

void write_output(std::string_view bytes) {
  if (g_console.form == output_form::Form::bytes) {
    // The whole message goes out in one write, so that it is never split.
    write_file(with_crlf(bytes));
    return;
  }
  write_to_console(bytes);
}

void wait_for_key(std::string_view prompt) {
  // The console itself, whatever standard input is redirected from.
  HANDLE console = CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) {
    write_output(prompt);  // no console: nothing to wait for
    return;
  }
  // Raw before the prompt shows, so that a Ctrl+C pressed as it appears is
  // a key.
  DWORD saved_mode = 0;
  bool raw = GetConsoleMode(console, &saved_mode) && enter_raw_input(console, saved_mode);
  write_output(prompt);
  if (raw) {
    // Input typed earlier stays in the buffer: its first key press ends the
    // wait. A key is one event, so reading up to its key-down event
    // consumes it whole; its release is skipped by whoever reads next.
    for (;;) {
      INPUT_RECORD record;
      DWORD read = 0;
      if (!ReadConsoleInputA(console, &record, 1, &read) || read == 0) break;
      if (keys::ends_key_wait(event_of(record))) break;
    }
    leave_raw_input();
  }
  CloseHandle(console);
}

std::optional<std::string> current_directory() {
  // The program holds a path in 512 bytes; a longer directory is not used.
  char buffer[512];
  DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return std::nullopt;
  return std::string(buffer, length);
}

std::string program_path(std::string_view native) { return std::string(native); }

std::string native_path(std::string_view path) { return std::string(path); }

const PathRules& path_rules() {
  static const PathRules rules = PathRules::windows(ansi_lead_byte);
  return rules;
}

File::File(std::string_view path, OpenMode mode) {
  WidePath native(path);
  DWORD access = mode == OpenMode::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  // Without backup semantics a directory does not open, which is what the
  // program wants: it has no bytes to change.
  HANDLE file = CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    g_last_error = GetLastError();
    return;
  }
  // Only a file on a disk is one: the console (CON), NUL, a serial or
  // printer port or a pipe has no bytes to address, and a read of it could
  // wait for the keyboard or the other end. It is closed before anything
  // reads it.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    g_last_error = ERROR_FILE_NOT_FOUND;
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

File::~File() {
  if (is_open()) CloseHandle(handle_of(handle_));
}

FileKind File::kind() const {
  // Nothing but disk files opens (see the constructor).
  return GetFileType(handle_of(handle_)) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::optional<FileIdentity> File::identity() const {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle_of(handle_), &information)) return std::nullopt;
  FileIdentity identity;
  identity.volume = information.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  // A FILETIME counts 100-nanosecond ticks.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime);
  identity.modified_seconds = ticks / 10'000'000;
  identity.modified_nanoseconds = ticks % 10'000'000 * 100;
  return identity;
}

std::optional<std::uint64_t> File::size() const {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(handle_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::uint8_t> File::read_byte_at(std::uint64_t offset) const {
  unsigned char byte;
  DWORD read = 0;
  OVERLAPPED position = at_offset(offset);
  if (!ReadFile(handle_of(handle_), &byte, 1, &read, &position) || read != 1) return std::nullopt;
  return byte;
}

bool File::write_byte_at(std::uint64_t offset, std::uint8_t value) {
  DWORD written = 0;
  OVERLAPPED position = at_offset(offset);
  return WriteFile(handle_of(handle_), &value, 1, &written, &position) && written == 1;
}

std::optional<std::size_t> File::read_next(std::span<char> buffer) {
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
  DWORD read = 0;
  if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &read, nullptr)) return std::nullopt;
  return read;
}

std::optional<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
    DWORD read = 0;
    OVERLAPPED position = at_offset(offset + filled);
    if (!ReadFile(handle_of(handle_), buffer.data() + filled, chunk, &read, &position)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return std::nullopt;
    }
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

bool File::close() {
  if (!is_open()) return false;
  BOOL closed = CloseHandle(handle_of(handle_));
  handle_ = kClosed;
  return closed != FALSE;
}

// ---- Trees, output files and standard streams -----------------------------

namespace {

DirectoryEntry entry_of(DWORD attributes, DWORD size_high, DWORD size_low) {
  DirectoryEntry entry;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    entry.kind = EntryKind::directory;
  else if (attributes & FILE_ATTRIBUTE_DEVICE)
    entry.kind = EntryKind::other;
  else
    entry.kind = EntryKind::file;
  if (entry.kind == EntryKind::file) entry.size = (std::uint64_t{size_high} << 32) | size_low;
  return entry;
}

}  // namespace

std::optional<DirectoryEntry> examine(std::string_view path) {
  WidePath native(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(native.c_str(), GetFileExInfoStandard, &data)) {
    g_last_error = GetLastError();
    return std::nullopt;
  }
  return entry_of(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow);
}

std::optional<std::vector<DirectoryEntry>> list_directory(std::string_view path) {
  std::string pattern(path);
  if (!pattern.empty() && !PathRules::is_separator(pattern.back())) pattern += '\\';
  pattern += '*';
  WidePath native(pattern);
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(native.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    g_last_error = GetLastError();
    return std::nullopt;
  }
  std::vector<DirectoryEntry> entries;
  do {
    std::wstring_view name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    DirectoryEntry entry = entry_of(found.dwFileAttributes, found.nFileSizeHigh, found.nFileSizeLow);
    // The name in the ANSI code page, as the program takes paths; a name with
    // a character outside it cannot be given to the program.
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()),
                                     nullptr, 0, nullptr, &lossy);
    entry.name.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name.data(), static_cast<int>(name.size()),
                        entry.name.data(), length, nullptr, &lossy);
    entry.representable = length > 0 && !lossy;
    entries.push_back(std::move(entry));
  } while (FindNextFileW(search, &found));
  DWORD error = GetLastError();
  FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    g_last_error = error;
    return std::nullopt;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
  return entries;
}

std::string last_error_text() {
  char text[512];
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                g_last_error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text,
                                sizeof text, nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' || text[length - 1] == ' ' ||
                        text[length - 1] == '.'))
    --length;
  if (length == 0) return "error " + std::to_string(g_last_error);
  return std::string(text, length);
}

OutputFile::OutputFile(std::string_view path) : path_(path) {
  // A device (NUL, CON) or a pipe cannot be replaced by a file: it is
  // written to.
  HANDLE existing = CreateFileW(WidePath(path_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (existing != INVALID_HANDLE_VALUE) {
    if (GetFileType(existing) != FILE_TYPE_DISK) {
      handle_ = reinterpret_cast<std::intptr_t>(existing);
      return;
    }
    CloseHandle(existing);
  }
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100 && !is_open(); ++attempt) {
    temporary_ = path_ + ".tmp" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    HANDLE file = CreateFileW(WidePath(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(file);
    } else {
      g_last_error = GetLastError();
      if (g_last_error != ERROR_FILE_EXISTS) break;
    }
  }
  if (!is_open()) temporary_.clear();
}

OutputFile::~OutputFile() {
  if (is_open()) CloseHandle(handle_of(handle_));
  if (!temporary_.empty()) DeleteFileW(WidePath(temporary_).c_str());
}

bool OutputFile::write(std::string_view bytes) { return is_open() && write_all(handle_of(handle_), bytes); }

bool OutputFile::commit() {
  if (!is_open()) return false;
  HANDLE file = handle_of(handle_);
  handle_ = kClosed;
  if (temporary_.empty()) {
    if (CloseHandle(file)) return true;
    g_last_error = GetLastError();
    return false;
  }
  bool flushed = FlushFileBuffers(file) != FALSE;
  if (!flushed) g_last_error = GetLastError();
  if (!CloseHandle(file) && flushed) {
    g_last_error = GetLastError();
    flushed = false;
  }
  if (!flushed ||
      !MoveFileExW(WidePath(temporary_).c_str(), WidePath(path_).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    if (flushed) g_last_error = GetLastError();
    return false;
  }
  temporary_.clear();
  return true;
}

bool write_bytes(Stream stream, std::string_view bytes) {
  return write_all(GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes);
}

std::string_view line_break() { return "\r\n"; }

}  // namespace hexpoke::platform
