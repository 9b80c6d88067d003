/*
 * Creates a uniquely named directory under a base with mkdtemp, opens it to every user, and
 * removes it with its contents on destruction. The helpers build paths inside it, write and read
 * whole files in binary, and give paths with backslash separators.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

namespace hexpoke::testing {

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path()) {}

TempDir::TempDir(const std::filesystem::path& base) {
  std::string pattern = (base / "hexpoke-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so path_ takes the real name; on
  // failure the test is marked failed but construction goes on.
  char* made = mkdtemp(pattern.data());
  if (!made) ADD_FAILURE() << "mkdtemp failed";
  path_ = pattern;
  // Open to every user, so that a run as an unprivileged user can reach it.
  chmod(path_.c_str(), 0777);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form keeps the destructor from throwing; a failed removal is ignored.
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(std::string_view name) const { return (path_ / name).string(); }

// Only swaps separators and adds no drive letter, unlike path_for_program.
std::string TempDir::program_path() const {
  std::string path = path_.string();
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string TempDir::program_file(std::string_view name) const {
  std::string path = file(name);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::string TempDir::write(std::string_view name, std::string_view bytes) const {
  std::string path = file(name);
  // Binary mode means no newline translation, and trunc replaces any earlier content.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
  return path;
}

std::string TempDir::read(std::string_view name) const { return read_path(file(name)); }

std::string TempDir::read_path(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "<missing>";
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string counting_bytes(std::size_t n) {
  std::string bytes(n, '\0');
  // i & 0xFF wraps every 256 bytes: counting_bytes(258) ends FE FF 00 01.
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i & 0xFF);
  return bytes;
}

}  // namespace hexpoke::testing
