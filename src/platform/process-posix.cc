// The process on POSIX: its standard descriptors, its signals, its
// arguments and its working directory.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/native_paths.h"
#include "platform/posix.h"
#include "platform/process.h"

namespace hexpoke::platform {
namespace {

// Descriptors 0, 1 and 2 are open from here on: one that was closed is
// opened on /dev/null. Otherwise the first file the program opens would
// get it, and whatever the program writes to standard output or standard
// error would land in that file.
void make_sure_of_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null < 0) _exit(127);  // nothing safe is left to do
    if (null != fd) {
      // A lower descriptor was closed as well and got it; the loop comes
      // back to this one.
      dup2(null, fd);
      ::close(null);
    }
  }
}

}  // namespace

void prepare_process() {
  make_sure_of_standard_descriptors();
  // A reader that goes away must not end a run between two writes of a
  // script; the lost output is simply not seen.
  std::signal(SIGPIPE, SIG_IGN);
  // Nor may a file size limit (ulimit -f): a write past it fails as any
  // other failed write does, and is reported so.
  std::signal(SIGXFSZ, SIG_IGN);
  // An apply holds every file of its script open, from the check to the
  // last write: as many as the system lets a process have.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  choose_output_form();
}

std::vector<Argument> program_arguments(int argc, char** argv) {
  std::vector<Argument> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back({argv[i], true, argv[i]});
  return arguments;
}

bool slash_question_asks_for_help() { return false; }

std::string manual_page(std::string_view program) { return std::string(program) + "(1)"; }

std::optional<Name> current_directory() {
  std::string buffer(512, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size())) {
      buffer.resize(std::strlen(buffer.c_str()));
      return Name{program_path(buffer), NameEncoding::ansi};
    }
    if (errno != ERANGE) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace hexpoke::platform
