# End-to-end tests of faults, large files, interrupted runs and power cuts,
# and the libraries that they preload into the program: one holds it at one
# exact moment (between the two passes of a script), the other records every
# change it makes to the files of a folder. POSIX only.
if(BUILD_TESTING AND NOT WIN32)
  add_library(hexpoke_pause_shim MODULE tests/support/pause_shim.cc)
  add_library(hexpoke_crash_recorder MODULE tests/support/crash_recorder.cc)
  foreach(library hexpoke_pause_shim hexpoke_crash_recorder)
    target_link_libraries(${library} PRIVATE ${CMAKE_DL_LIBS})
    # Loaded before any sanitizer runtime: it must not need one.
    target_compile_options(${library} PRIVATE -fno-sanitize=all)
  endforeach()

  target_sources(e2e_tests PRIVATE
    tests/e2e/fault_test.cc
    tests/e2e/hxp_crash_test.cc
    tests/e2e/hxp_fleet_test.cc
    tests/e2e/hxp_interrupt_test.cc
    tests/e2e/hxp_journal_test.cc
    tests/e2e/hxp_power_cut_test.cc
    tests/e2e/interrupt_test.cc
    tests/e2e/large_file_test.cc
    tests/support/pause.cc
  )
  target_compile_definitions(e2e_tests PRIVATE
    HEXPOKE_PAUSE_SHIM="$<TARGET_FILE:hexpoke_pause_shim>"
    HEXPOKE_CRASH_RECORDER="$<TARGET_FILE:hexpoke_crash_recorder>")
  add_dependencies(e2e_tests hexpoke_pause_shim hexpoke_crash_recorder)
endif()
