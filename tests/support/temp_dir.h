// A scratch directory for one test, removed with everything in it afterwards.
#ifndef HEXPOKE_TESTS_SUPPORT_TEMP_DIR_H_
#define HEXPOKE_TESTS_SUPPORT_TEMP_DIR_H_

#include <filesystem>
#include <string>
#include <string_view>

namespace hexpoke::testing {

class TempDir {
 public:
  TempDir();
  // In another folder than the system's for temporary files.
  explicit TempDir(const std::filesystem::path& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The native path of a name inside the directory.
  std::string file(std::string_view name) const;
  // The directory itself in the program's form, with '\' as separator.
  std::string program_path() const;
  // The path of a name inside it in the program's form.
  std::string program_file(std::string_view name) const;
  // Creates or replaces a file with exactly these bytes; returns its path.
  std::string write(std::string_view name, std::string_view bytes) const;
  // The whole content of a file, or "<missing>" when it cannot be read.
  std::string read(std::string_view name) const;
  // The same for any path.
  static std::string read_path(const std::filesystem::path& path);

 private:
  std::filesystem::path path_;
};

// n bytes counting up from 00 (00 01 02 ... FF 00 ...), so that every byte
// of a fixture tells where it stands.
std::string counting_bytes(std::size_t n);

}  // namespace hexpoke::testing

#endif  // HEXPOKE_TESTS_SUPPORT_TEMP_DIR_H_
