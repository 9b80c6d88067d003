// Files the program opens by name: target files, scripts, journals, and
// scratch files that hold what does not fit in memory.
#ifndef HEXPOKE_PLATFORM_FILE_H_
#define HEXPOKE_PLATFORM_FILE_H_

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/error.h"
#include "platform/names.h"

namespace hexpoke::platform {

// What an opened path turned out to be.
enum class FileKind {
  regular,  // a plain file
  device,   // a character or block device: addressable bytes, no plain size
  other,    // a directory, a pipe or a socket: no bytes to address
};

// What a file is, whatever the spelling of the path that led to it: two
// opens that give the same id opened the same file.
struct FileId {
  std::uint64_t volume = 0;  // POSIX: the device; Windows: the volume serial number
  std::uint64_t index = 0;   // POSIX: the inode; Windows: the file index

  auto operator<=>(const FileId&) const = default;
};

// A file and the state of its contents: two opens that give the same
// identity opened the same file, with the same size and the same time of
// its last change.
struct FileIdentity {
  FileId id;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;  // the last change of the contents
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const FileIdentity&) const = default;
};

enum class OpenMode {
  read,        // an existing file, for reading
  update,      // an existing file, for reading and writing; never created or truncated
  create_new,  // a new file, for reading and writing; refused when the name exists
  journal,     // an existing file, for reading and writing; on Windows it may be
               // removed while it is open (remove_name), by this handle or another
};

// One open file. Opening never blocks, and only create_new creates a file;
// other processes may read and write the file meanwhile (no lock, no
// exclusive access). On Windows only a disk file opens: a device (CON, NUL,
// COM1) or a pipe counts as a file that cannot be opened. The path is in the
// encoding given (names.h); a path that is not valid text there opens
// nothing. A failure to open is kept as the system reported it: a file that
// another program holds (a sharing or lock violation on Windows) is in use,
// never "not found". Offsets are 64-bit and absolute. The destructor closes a
// file that is still open; close() does it explicitly and tells whether it
// succeeded.
class File {
 public:
  File() = default;
  File(std::string_view path, OpenMode mode, NameEncoding encoding = NameEncoding::ansi);
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // A new file that nobody else can name, for data that does not fit in
  // memory: in the system's directory for temporary files, and gone once it
  // is closed or the process ends, however it ends.
  static Result<File> scratch();

  // Standard input as a file of its own, for reading it to its end once.
  static Result<File> standard_input();

  // A pipe that a path names (a FIFO, or the /dev/fd/N of a shell's process
  // substitution), for reading it to its end once. Unlike other opens it
  // waits, as a FIFO does, until the pipe has a writer. Anything but a pipe
  // is refused with ErrorKind::other; so is every path on Windows, where a
  // script is a disk file.
  static Result<File> pipe(std::string_view path);

  // A new file, readable and writable by its owner alone, in the directory
  // of the path but under no name that another program can open: it
  // appears at the path only through publish(), whole, and is gone if the
  // process ends before that, however it ends. (POSIX: O_TMPFILE where the
  // file system has it; elsewhere a name beside the path that ends in
  // kUnpublishedSuffix and a random part, which remove_unpublished_beside()
  // removes once its process is gone. Windows: such a name, marked to be
  // deleted when its handle closes.) It comes locked (try_lock), which on
  // Windows must not be taken a second time.
  static Result<File> unnamed_beside(std::string_view path, NameEncoding encoding = NameEncoding::ansi);
  static constexpr std::string_view kUnpublishedSuffix = ".unpublished-";
  // Removes the files that unnamed_beside() left under a name beside the
  // path for processes that have ended (their lock is free).
  static void remove_unpublished_beside(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

  bool is_open() const { return handle_ != kClosed; }
  // Why the open failed.
  const SystemError& open_error() const { return open_error_; }

  FileKind kind() const;
  // What the file is; nothing when it cannot be had.
  std::optional<FileId> id() const;
  // The file's identity now; nothing when it cannot be had.
  std::optional<FileIdentity> identity() const;
  // The position of the end of the file; nothing when it cannot be had.
  std::optional<std::uint64_t> size() const;
  // The byte at the offset; nothing at or past the end or on an error.
  std::optional<std::uint8_t> read_byte_at(std::uint64_t offset) const;
  // Writes one byte at the offset; false when the byte could not be written.
  bool write_byte_at(std::uint64_t offset, std::uint8_t value);
  // Reads the next bytes in order; 0 at the end.
  Result<std::size_t> read_next(std::span<char> buffer);
  // Moves the place that read_next() reads from back to the start: a
  // scratch file written with write_at() is then read from its beginning.
  SystemError rewind();
  // Reads up to buffer.size() bytes from the offset on, without moving the
  // position; fewer only at the end. 0 at or past the end.
  Result<std::size_t> read_at(std::uint64_t offset, std::span<char> buffer) const;
  // Writes all the bytes from the offset on; past the end the file grows,
  // and a gap before the offset reads as zeros.
  SystemError write_at(std::uint64_t offset, std::span<const char> bytes);
  // Cuts the file to the size, or makes it that long with zeros.
  SystemError truncate(std::uint64_t size);
  // Waits until the file's data and size are on the disk.
  SystemError sync();
  // Closes the file; the failure a close reports, if any.
  SystemError close();

  // Takes the file's lock without waiting: true when it is taken, false
  // when another open of the file holds it (another run of hxp or hexpoke
  // at work on it). The lock is held until the file is closed, or the
  // process ends, however it ends. It keeps out only those who take it as
  // well: reads and writes of the file are not blocked (POSIX: flock;
  // Windows: LockFileEx on a byte far past any end of file).
  Result<bool> try_lock();

  // Gives a file of unnamed_beside() its name, on the disk once the
  // directory is flushed (sync_directory_of). Never replaces: refused with
  // ErrorKind::exists when the name is taken.
  SystemError publish(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

  // Removes the name, when it still names this open file; the file stays
  // open. ErrorKind::not_found when the name is gone or names another file.
  // (Windows: through the handle, which must be opened as OpenMode::journal.)
  SystemError remove_name(std::string_view path, NameEncoding encoding = NameEncoding::ansi);

  // The full path of the open file, with every link resolved, as the
  // platform writes paths (resolved_path in native_paths.h), known from the
  // handle itself: where the file that is read and written lies, whatever
  // happens to the path that opened it. opened_as: that path, for a system
  // that cannot tell the path of a handle; it is resolved, and must name
  // the same file.
  Result<std::string> full_path(std::string_view opened_as, NameEncoding encoding = NameEncoding::ansi) const;

 private:
  static constexpr std::intptr_t kClosed = -1;
  std::intptr_t handle_ = kClosed;
  SystemError open_error_;
  // The name under which an unnamed file lies until it is published, where
  // the system has no files without a name; empty otherwise.
  std::string unpublished_;
};

// Removes the file at the path.
SystemError remove_file(std::string_view path);

// The directory where scratch files are made (File::scratch), as a message
// names it, with the setting that chose it: "/tmp", "/x (TMPDIR)".
std::string scratch_directory();

// Waits until the entries of the directory that holds the path (a file
// created or removed there) are on the disk. Windows does this with the
// file's own flush, and does nothing here.
SystemError sync_directory_of(std::string_view path);

}  // namespace hexpoke::platform

#endif  // HEXPOKE_PLATFORM_FILE_H_
