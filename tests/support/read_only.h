// Targets that the program may read but not write. Permission bits stop no
// write of root's, so as root the file is made immutable, or, where the file
// system has no such flag, the program is run as the user nobody. The same
// holds for the Windows program under Wine: Wine keeps the read-only
// attribute in the permission bits, so only the immutable flag stops root.
#ifndef HEXPOKE_TESTS_SUPPORT_READ_ONLY_H_
#define HEXPOKE_TESTS_SUPPORT_READ_ONLY_H_

#include <string>

namespace hexpoke::testing {

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(std::string path);
  ~ReadOnlyFile();
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // Whether the program must run as nobody for the file to be read-only.
  bool needs_unprivileged_run() const { return way_ == Way::permission_as_nobody; }
  // Empty when the file is read-only for the program; else why it is not.
  const std::string& unavailable() const { return unavailable_; }

 private:
  enum class Way { permission, immutable, permission_as_nobody };
  std::string path_;
  Way way_ = Way::permission;
  std::string unavailable_;
};

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_READ_ONLY_H_
