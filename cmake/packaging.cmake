# Installation and release packages.
#
#   cmake --install   Linux: the program in bin/, the manual page (gzip'd) in
#                     share/man/man1, the README and the examples in
#                     share/doc/hexpoke. Windows: hexpoke.exe, README.txt and
#                     examples/ side by side.
#   cpack             Linux: a .tar.gz and a .deb. Windows: a .zip.
include(GNUInstallDirs)

if(WIN32)
  install(TARGETS hexpoke RUNTIME DESTINATION .)
  install(FILES README.md DESTINATION . RENAME README.txt)
  install(DIRECTORY examples DESTINATION .)
else()
  install(TARGETS hexpoke RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

  # Manual pages are installed compressed, as Debian expects them; -n keeps
  # the name and time stamp out, so the same page gives the same bytes.
  find_program(HEXPOKE_GZIP gzip)
  if(HEXPOKE_GZIP)
    add_custom_command(
      OUTPUT hexpoke.1.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/hexpoke.1 hexpoke.1
      COMMAND ${HEXPOKE_GZIP} -9 -n -f hexpoke.1
      DEPENDS doc/hexpoke.1
      COMMENT "Compressing the manual page"
      VERBATIM)
    add_custom_target(manual_page ALL DEPENDS hexpoke.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/hexpoke.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    install(FILES doc/hexpoke.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

set(HEXPOKE_PACKAGE_CONTACT "HEXPOKE maintainers <hexpoke@example.org>"
    CACHE STRING "Name and e-mail address of the packages' maintainer")

set(CPACK_PACKAGE_NAME hexpoke)
set(CPACK_PACKAGE_VENDOR "HEXPOKE")
set(CPACK_PACKAGE_CONTACT "${HEXPOKE_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "change single bytes of existing files in place")
# Lines of at most 72 characters, as a Debian description wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "HEXPOKE changes single bytes of existing files in place: one byte from"
  "the command line, optionally only if it still holds a stated old value,"
  "or many bytes of many files from a patch script, which is applied only"
  "when every line of it checks out. It reports in fixed Japanese messages"
  "(Shift_JIS, with ANSI colours).")
set(CPACK_STRIP_FILES ON)
# The packages land in the build directory also when cpack runs elsewhere
# (cpack --config build/CPackConfig.cmake).
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build[^/]*/" "/out/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR TGZ DEB)
  set(CPACK_SYSTEM_NAME "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")

  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${HEXPOKE_PACKAGE_CONTACT}")
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The run-time libraries (libc6, libstdc++6, libgcc-s1) and their versions
  # come from dpkg-shlibdeps, Debian package dpkg-dev.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # iconv comes with libc-bin; luit shows the messages as they come.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS luit)
endif()

include(CPack)
