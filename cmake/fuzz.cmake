# -DHEXPOKE_FUZZ=ON builds the libFuzzer targets of fuzz/ (clang only; on
# Debian the runtime comes with libclang-rt-14-dev). Everything is then
# compiled with the fuzzer's coverage and with AddressSanitizer and
# UndefinedBehaviorSanitizer, so that a finding ends the fuzzer with the input
# that caused it. Build the fuzzers without the tests (-DBUILD_TESTING=OFF).
option(HEXPOKE_FUZZ "Build the libFuzzer targets (clang)" OFF)

if(HEXPOKE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "HEXPOKE_FUZZ needs clang: configure with CXX=clang++")
  endif()
  set(HEXPOKE_FUZZ_SANITIZERS "-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer")
  string(APPEND CMAKE_CXX_FLAGS " -fsanitize=fuzzer-no-link ${HEXPOKE_FUZZ_SANITIZERS}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " ${HEXPOKE_FUZZ_SANITIZERS}")

  add_library(hexpoke_fuzz_fixture STATIC fuzz/fixture.cc)
  target_link_libraries(hexpoke_fuzz_fixture PUBLIC hexpoke_core)
  target_include_directories(hexpoke_fuzz_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(name hex line script)
    add_executable(fuzz_${name} fuzz/${name}_fuzz.cc)
    target_link_libraries(fuzz_${name} PRIVATE hexpoke_fuzz_fixture)
    # Every open of the program passes the fixture's fence (fuzz/fixture.h).
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer -Wl,--wrap=open -Wl,--wrap=open64)
  endforeach()
  # The run that ships against the reference run, through the real files.
  add_executable(fuzz_run fuzz/run_fuzz.cc)
  target_link_libraries(fuzz_run PRIVATE hxp_lib hexpoke_core)
  target_link_options(fuzz_run PRIVATE -fsanitize=fuzzer)
endif()
