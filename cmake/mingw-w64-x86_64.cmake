# Cross build of the Windows program (hexpoke.exe, 64-bit) with the MinGW-w64
# compilers of Debian and Ubuntu (package mingw-w64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(HEXPOKE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${HEXPOKE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${HEXPOKE_MINGW_PREFIX}-g++)

# Libraries and headers come from the target's tree only; programs from the
# build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${HEXPOKE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
