# The Windows program.
if(MINGW)
  # One file that runs on a bare Windows: the C++ and GCC runtimes are linked
  # in, so it needs no DLL beyond the system's own. A release build carries
  # no symbols.
  foreach(program IN LISTS HEXPOKE_PROGRAMS)
    target_link_options(${program} PRIVATE -static $<$<CONFIG:Release>:-s>)
  endforeach()
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  # The tests are Linux programs; they try hexpoke.exe under Wine from a
  # native build (.ci/steps/20-windows.sh). They find one Windows program of
  # their own beside hxp.exe: it holds a file as another program that locks
  # it does.
  set(BUILD_TESTING OFF CACHE BOOL "Build the tests")
  add_executable(hold_file tests/support/hold_file-win32.cc)
  target_link_options(hold_file PRIVATE -static)
endif()
