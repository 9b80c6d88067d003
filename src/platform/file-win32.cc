// Files on Windows, opened through the wide calls.
#include "platform/win32.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/file.h"

namespace hexpoke::platform {
namespace {

// Turns a Win32 BOOL result into a SystemError; GetLastError is read only on failure, so this must
// come right after the call.
SystemError error_unless(BOOL succeeded) { return succeeded ? SystemError() : last_system_error(); }

}  // namespace

File::File(std::string_view path, OpenMode mode, NameEncoding encoding) {
  WidePath native(path, encoding);
  // Read mode asks only for reading; create_new fails when the name exists, and every other mode
  // needs the file to be there already.
  DWORD access = mode == OpenMode::read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD disposition = mode == OpenMode::create_new ? CREATE_NEW : OPEN_EXISTING;
  // Others may go on reading and writing the file meanwhile; deleting is shared only in journal
  // mode.
  DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
  // A journal may be removed by the run that holds it open, through its
  // own handle, and by a later run.
  if (mode == OpenMode::journal) {
    access |= DELETE;
    sharing |= FILE_SHARE_DELETE;
  }
  // Without backup semantics a directory does not open, which is what the
  // program wants: it has no bytes to change.
  HANDLE file = CreateFileW(native.c_str(), access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    open_error_ = last_system_error();
    return;
  }
  // Only a file on a disk is one: the console (CON), NUL, a serial or
  // printer port or a pipe has no bytes to address, and a read of it could
  // wait for the keyboard or the other end. It is closed before anything
  // reads it.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    // Reported as not found, so that a caller treats such a name like a missing file.
    open_error_ = SystemError(ERROR_FILE_NOT_FOUND);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
}

// Nothing is unlinked here: an unpublished file carries a delete-on-close mark that the system
// acts on when the handle closes.
File::~File() {
  if (is_open()) CloseHandle(handle_of(handle_));
}

File::File(File&& other) noexcept
    : handle_(other.handle_), open_error_(other.open_error_), unpublished_(std::move(other.unpublished_)) {
  other.handle_ = kClosed;
  other.unpublished_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (is_open()) CloseHandle(handle_of(handle_));
    handle_ = other.handle_;
    open_error_ = other.open_error_;
    unpublished_ = std::move(other.unpublished_);
    other.handle_ = kClosed;
    other.unpublished_.clear();
  }
  return *this;
}

namespace {

// Sets or clears the delete-on-close mark; the handle needs DELETE access, and the file goes when
// its last handle closes.
SystemError set_delete_on_close(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return error_unless(SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition));
}

// Either separator counts; "C:\a\b.bin" gives "C:\a", a bare name gives ".".
std::wstring directory_of(const std::wstring& path) {
  std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring(L".") : path.substr(0, separator);
}

}  // namespace

Result<File> File::unnamed_beside(std::string_view path, NameEncoding encoding) {
  // A name beside the path, marked to be deleted when the handle closes,
  // which the system does however the process ends; publish() takes the
  // mark back and renames it.
  WidePath native(path, encoding);
  // Process id and tick count keep names of different runs and calls apart, and CREATE_NEW fails
  // rather than reuse one. Sharing leaves out writing, so no one else writes it meanwhile.
  std::wstring name = std::wstring(native.c_str()) + L".unpublished-" + std::to_wstring(GetCurrentProcessId()) +
                      L"-" + std::to_wstring(GetTickCount64());
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  File file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  // On failure the returned error destroys the File, whose destructor closes the handle.
  if (SystemError error = set_delete_on_close(handle, true)) return error;
  // A lock held elsewhere on a new file is reported as a lock violation; a failing lock call
  // passes its own error on.
  if (Result<bool> locked = file.try_lock(); !locked || !*locked) return locked ? SystemError(ERROR_LOCK_VIOLATION) : locked.error();
  return file;
}

// The pattern matches every run's names beside path; cFileName holds only the name, so the
// directory is put in front of it.
void File::remove_unpublished_beside(std::string_view path, NameEncoding encoding) {
  WidePath native(path, encoding);
  std::wstring pattern = std::wstring(native.c_str()) + L".unpublished-*";
  std::wstring directory = directory_of(native.c_str());
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring full = directory + L"\\" + found.cFileName;
    // The process that made it holds its lock while it lives.
    HANDLE handle = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A file that cannot be opened is left alone.
    if (handle == INVALID_HANDLE_VALUE) continue;
    // The same far byte try_lock locks: it is granted only when no living process holds it, and
    // closing the handle frees it before the delete.
    OVERLAPPED place = at_offset(std::uint64_t{0x7FFFFFFFFFFFFFFE});
    bool left_over = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place);
    CloseHandle(handle);
    if (left_over) DeleteFileW(full.c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

Result<File> File::scratch() {
  wchar_t directory[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  // GetTempPathW returns the needed size when the buffer is too small, so a length past MAX_PATH
  // means the path did not fit.
  if (length == 0 || length > MAX_PATH) return last_system_error();
  wchar_t name[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW picks a unique name and creates an empty file under it.
  if (GetTempFileNameW(directory, L"hxp", 0, name) == 0) return last_system_error();
  // Deleted when its handle closes, which the system does however the
  // process ends.
  HANDLE handle = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  // The empty file GetTempFileNameW left is removed when the real open fails.
  if (handle == INVALID_HANDLE_VALUE) {
    SystemError error = last_system_error();
    DeleteFileW(name);
    return error;
  }
  File file;
  file.handle_ = reinterpret_cast<std::intptr_t>(handle);
  return file;
}

Result<File> File::standard_input() {
  HANDLE copy = INVALID_HANDLE_VALUE;
  HANDLE process = GetCurrentProcess();
  // A duplicate, so closing the File leaves the process's own standard input handle open.
  if (!DuplicateHandle(process, GetStdHandle(STD_INPUT_HANDLE), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
    return last_system_error();
  File file;
  file.handle_ = reinterpret_cast<std::intptr_t>(copy);
  return file;
}

// Named pipes are not offered here.
Result<File> File::pipe(std::string_view) { return SystemError(ERROR_NOT_SUPPORTED); }

// Sets the handle's file pointer, which read_next reads from.
SystemError File::rewind() {
  LARGE_INTEGER start{};
  return error_unless(SetFilePointerEx(handle_of(handle_), start, nullptr, FILE_BEGIN));
}

FileKind File::kind() const {
  // Nothing but disk files opens (see the constructor).
  return GetFileType(handle_of(handle_)) == FILE_TYPE_DISK ? FileKind::regular : FileKind::other;
}

std::optional<FileId> File::id() const {
  std::optional<FileIdentity> whole = identity();
  if (!whole) return std::nullopt;
  return whole->id;
}

std::optional<FileIdentity> File::identity() const {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle_of(handle_), &information)) return std::nullopt;
  FileIdentity identity;
  identity.id.volume = information.dwVolumeSerialNumber;
  // Two 32-bit halves form one 64-bit value: high 1 and low 2 give 0x100000002.
  identity.id.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  identity.size = (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  // A FILETIME counts 100-nanosecond ticks.
  const std::int64_t ticks = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(information.ftLastWriteTime.dwHighDateTime) << 32) |
      information.ftLastWriteTime.dwLowDateTime);
  // 25,000,000 ticks give 2 seconds and 5,000,000 × 100 = 500,000,000 nanoseconds; the count keeps
  // FILETIME's own origin.
  identity.modified_seconds = ticks / 10'000'000;
  identity.modified_nanoseconds = ticks % 10'000'000 * 100;
  return identity;
}

std::optional<std::uint64_t> File::size() const {
  LARGE_INTEGER size;
  // A negative size is taken as no answer.
  if (!GetFileSizeEx(handle_of(handle_), &size) || size.QuadPart < 0) return std::nullopt;
  return static_cast<std::uint64_t>(size.QuadPart);
}

// The offset travels in the OVERLAPPED, so the read is placed without a separate seek; zero bytes
// at end of file give nothing.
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

Result<std::size_t> File::read_next(std::span<char> buffer) {
  // One ReadFile, capped at the largest DWORD; 0 bytes read means end of input.
  DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
  DWORD read = 0;
  if (!ReadFile(handle_of(handle_), buffer.data(), chunk, &read, nullptr)) return last_system_error();
  return static_cast<std::size_t>(read);
}

Result<std::size_t> File::read_at(std::uint64_t offset, std::span<char> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // At most 1 GiB per ReadFile so the count fits a DWORD; a 3 GiB buffer takes three reads.
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - filled, 1u << 30));
    DWORD read = 0;
    OVERLAPPED position = at_offset(offset + filled);
    if (!ReadFile(handle_of(handle_), buffer.data() + filled, chunk, &read, &position)) {
      // A read at an offset past the end fails with ERROR_HANDLE_EOF instead of returning 0, and
      // is taken as end of file.
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return last_system_error();
    }
    if (read == 0) break;
    filled += read;
  }
  return filled;
}

SystemError File::write_at(std::uint64_t offset, std::span<const char> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    OVERLAPPED position = at_offset(offset + done);
    if (!WriteFile(handle_of(handle_), bytes.data() + done, chunk, &written, &position)) return last_system_error();
    // A write that takes no byte would never advance, so it ends the call as a write fault.
    if (written == 0) return SystemError(ERROR_WRITE_FAULT);
    done += written;
  }
  return {};
}

SystemError File::truncate(std::uint64_t size) {
  FILE_END_OF_FILE_INFO end{};
  // The file grows or shrinks to size.
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return error_unless(SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &end, sizeof end));
}

SystemError File::sync() { return error_unless(FlushFileBuffers(handle_of(handle_))); }

SystemError File::close() {
  if (!is_open()) return SystemError(ERROR_INVALID_HANDLE);
  BOOL closed = CloseHandle(handle_of(handle_));
  // Cleared even when CloseHandle fails, so the same handle is not closed twice.
  handle_ = kClosed;
  return error_unless(closed);
}

Result<bool> File::try_lock() {
  // A byte far past any end of file: the lock keeps out those who take it,
  // and blocks no read or write of the file's bytes.
  OVERLAPPED place = at_offset(std::uint64_t{0x7FFFFFFFFFFFFFFE});
  if (LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &place)) return true;
  DWORD error = GetLastError();
  // A lock held elsewhere is a refusal, not a failure; ERROR_IO_PENDING is counted as one too.
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
  return SystemError(error);
}

SystemError File::publish(std::string_view path, NameEncoding encoding) {
  WidePath native(path, encoding);
  std::wstring target = native.c_str();
  // FILE_RENAME_INFO ends in the name, so the room holds the struct, the name and a terminator.
  std::vector<char> room(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room.data());
  // An existing target is never replaced: the rename fails instead.
  rename->ReplaceIfExists = FALSE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  rename->FileName[target.size()] = L'\0';
  // The mark is cleared first, else the renamed file would vanish when the handle closes; after a
  // failed rename it is set again so the unpublished file still goes.
  if (SystemError error = set_delete_on_close(handle_of(handle_), false)) return error;
  if (!SetFileInformationByHandle(handle_of(handle_), FileRenameInfo, rename, static_cast<DWORD>(room.size()))) {
    SystemError error = last_system_error();
    set_delete_on_close(handle_of(handle_), true);
    return error;
  }
  return {};
}

SystemError File::remove_name(std::string_view path, NameEncoding encoding) {
  std::optional<BY_HANDLE_FILE_INFORMATION> named = file_information(WidePath(path, encoding).c_str());
  // Only when the path still leads to this file; the name then goes when the last handle closes,
  // which needs the DELETE access that journal mode opens with.
  if (!named || file_id_of(*named) != id()) return SystemError(ERROR_FILE_NOT_FOUND);
  return set_delete_on_close(handle_of(handle_), true);
}

Result<std::string> File::full_path(std::string_view, NameEncoding encoding) const {
  // opened_as is not needed: the path comes from the open handle itself.
  return final_path_of(handle_of(handle_), encoding);
}

SystemError remove_file(std::string_view path) { return error_unless(DeleteFileW(WidePath(path).c_str())); }

std::string scratch_directory() {
  wchar_t directory[MAX_PATH + 1];
  DWORD length = GetTempPathW(MAX_PATH + 1, directory);
  // For messages: a description stands in when the temporary path cannot be read or does not fit.
  if (length == 0 || length > MAX_PATH) return "the folder for temporary files (TMP)";
  return shown_in_ansi(std::wstring_view(directory, length)) + " (TMP)";
}

// Nothing to do here: it always reports no failure.
SystemError sync_directory_of(std::string_view) { return {}; }

}  // namespace hexpoke::platform
