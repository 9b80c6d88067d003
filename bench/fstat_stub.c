/* Loaded only by bench/run.sh, with LD_PRELOAD, to price one system call:
 * it answers fstat() in user space as if every open file were a plain file.
 * On POSIX the existence probe asks the kernel what it opened, because an
 * open succeeds on directories and FIFOs too; running the same script with
 * this stub shows what that question costs. Never use it for real work: with
 * it, directories and FIFOs would pass the existence probe. */
#include <string.h>
#include <sys/stat.h>

int fstat(int fd, struct stat *status) {
  (void)fd;
  memset(status, 0, sizeof *status);
  status->st_mode = S_IFREG | 0644;
  return 0;
}
