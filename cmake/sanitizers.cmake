# -DHEXPOKE_SANITIZE=ON builds everything (program, tests, support) with
# AddressSanitizer and UndefinedBehaviorSanitizer. Any finding ends the
# process at once with a report on standard error, so a test that runs the
# program fails on it as well as a unit test does.
#
# The flags go into CMAKE_CXX_FLAGS and the linker flags, which hold for
# every target of the project wherever this file is included.
option(HEXPOKE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

if(HEXPOKE_SANITIZE)
  set(HEXPOKE_SANITIZER_FLAGS
      "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
  string(APPEND CMAKE_CXX_FLAGS " ${HEXPOKE_SANITIZER_FLAGS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${HEXPOKE_SANITIZER_FLAGS}")
  # GCC with AddressSanitizer sees members of std::function inside
  # libstdc++'s std::regex as maybe uninitialized where they are not; the
  # plain builds keep the warning.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    string(APPEND CMAKE_CXX_FLAGS " -Wno-maybe-uninitialized")
  endif()
endif()
