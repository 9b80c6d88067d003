# The program carries the C++ runtime (libstdc++, libgcc) inside itself.
# Loading and relocating the shared libstdc++ costs more than everything a
# direct change does (some 1.6 million instructions against 20 thousand), and
# the program uses little of it. The C library stays shared. (The Windows
# program links everything in anyway: cmake/windows.cmake.)
option(HEXPOKE_STATIC_CXX_RUNTIME "Link the C++ runtime into the program" ON)
if(HEXPOKE_STATIC_CXX_RUNTIME AND NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  foreach(program IN LISTS HEXPOKE_PROGRAMS)
    target_link_options(${program} PRIVATE -static-libstdc++ -static-libgcc)
  endforeach()
endif()
