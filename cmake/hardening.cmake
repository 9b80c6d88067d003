# The Linux programs (and those of other ELF systems) are built hardened, as
# Debian builds its packages: a stack protector in every function with a local
# array or a local whose address is taken, position-independent executables,
# relocations read-only after start-up with every symbol bound at once, and,
# where the compiler optimises, the C library's checked variants of memcpy,
# snprintf and the like. This covers the code that ships: the core library,
# which the tests link as well, hxp's library, and the programs of
# HEXPOKE_PROGRAMS.
#
# Left out of the sanitizer and fuzzer builds, whose runtimes stand in for
# these library functions themselves, and of the Windows program (MinGW-w64
# needs libssp for them; its linker makes the program relocatable and its data
# not executable by default).
if(NOT WIN32 AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT HEXPOKE_SANITIZE AND NOT HEXPOKE_FUZZ)
  include(CheckPIESupported)
  check_pie_supported()
  foreach(target IN LISTS HEXPOKE_PROGRAMS ITEMS hexpoke_core hxp_lib)
    set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    # _FORTIFY_SOURCE works only with optimisation (a -O0 build would warn);
    # -U first, as the compiler or CXXFLAGS may already define it.
    target_compile_options(${target} PRIVATE -fstack-protector-strong
      "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  endforeach()
  foreach(program IN LISTS HEXPOKE_PROGRAMS)
    target_link_options(${program} PRIVATE LINKER:-z,relro LINKER:-z,now)
  endforeach()
endif()
