// Standard output, standard error and the key wait on Windows: the reports
// as wide characters on a console, with colours as escapes or attributes,
// and the wait for one key on the console itself.
#include "platform/win32.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/console.h"
#include "platform/console_keys.h"
#include "platform/escapes.h"
#include "platform/native_paths.h"
#include "platform/output_form.h"
#include "platform/process.h"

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

static_assert(escapes::kForegroundBlue == FOREGROUND_BLUE && escapes::kForegroundGreen == FOREGROUND_GREEN &&
              escapes::kForegroundRed == FOREGROUND_RED && escapes::kForegroundIntensity == FOREGROUND_INTENSITY);

// The code page of the program's texts.
constexpr UINT kProgramCodePage = 932;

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

// Called once by prepare_process(): the form of standard output, and the
// console put back as it was on every way out.
void prepare_console() {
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


SystemError write_bytes(Stream stream, std::string_view bytes) {
  return write_all(GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), bytes);
}

SystemError write_text(Stream stream, std::string_view text, NameEncoding encoding) {
  HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(handle, &mode)) return write_all(handle, shown_in_program_encoding(encoding, text));
  // A console shows bytes in its own code page, which is the OEM one (850
  // in a western European setup) and never UTF-8 unless set so: wide
  // characters read the same in every one.
  std::optional<std::wstring> wide = to_wide(text, code_page_of(encoding));
  if (!wide) return write_all(handle, text);
  std::wstring_view rest = *wide;
  // Old consoles take a limited amount in one call.
  constexpr std::size_t kChunk = 8192;
  while (!rest.empty()) {
    DWORD written = 0;
    DWORD chunk = static_cast<DWORD>(std::min(rest.size(), kChunk));
    if (!WriteConsoleW(handle, rest.data(), chunk, &written, nullptr)) return last_system_error();
    if (written == 0) return SystemError(ERROR_WRITE_FAULT);
    rest.remove_prefix(written);
  }
  return {};
}

bool is_terminal(Stream stream) {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE), &mode) != 0;
}

Result<int> terminal_width(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE),
                                  &info))
    return last_system_error();
  // The window's columns, not the buffer's, which may be far wider.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string_view line_break() { return "\r\n"; }

}  // namespace hexpoke::platform
