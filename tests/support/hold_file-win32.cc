// A Windows program for the tests under Wine: holds a file open with no
// sharing, as another program that locks a file does, until its standard
// input ends. Meanwhile every other open of the file fails with a sharing
// violation; with "read", others may still read it, as a game that runs
// shares its own files, and only opens for writing fail. It writes "held"
// and a line break once it holds the file, and ends with status 1 when it
// cannot open it.
//
//   hold_file.exe PATH [read]
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) return 2;
  DWORD sharing = argc == 3 && argv[2][0] == 'r' ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD done = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &done, nullptr);
  char buffer[64];
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &done, nullptr) && done > 0) {
  }
  CloseHandle(file);
  return 0;
}
