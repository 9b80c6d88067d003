#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.h"

namespace hexpoke::platform {
namespace {

// Started with its standard descriptors closed, the process gets them back
// on the null device: a file it opens afterwards never takes their place,
// so nothing written to standard output or error can land in it.
TEST(Process, ClosedStandardDescriptorsAreMadeSureOf) {
  for (int closed : {0b011, 0b110, 0b111}) {
    SCOPED_TRACE(closed);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int fd = 0; fd < 3; ++fd)
        if (closed & (1 << fd)) close(fd);
      prepare_process();
      int file = open("/dev/null", O_RDONLY);
      _exit(file > 2 && fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 && fcntl(2, F_GETFD) != -1 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

}  // namespace
}  // namespace hexpoke::platform
