# Installation and release packages, for every program of HEXPOKE_PROGRAMS.
#
#   cmake --install   Linux: the programs in bin/, their manual pages
#                     (doc/NAME.1, gzip'd) in share/man/man1, and in
#                     share/doc/hexpoke the README, the examples, the licence
#                     as a Debian copyright file and NEWS as the changelog
#                     (gzip'd). Windows: the programs, README.txt (from
#                     doc/windows-readme.txt), LICENSE.txt, NEWS.txt (from
#                     doc/windows-news.txt), the manual pages as NAME.txt
#                     and examples/ side by side,
#                     every text for reading with CR LF line breaks.
#   cpack             Linux: a .tar.gz and a .deb. Windows: a .zip.
include(GNUInstallDirs)

set(HEXPOKE_PACKAGE_CONTACT "HEXPOKE maintainers <hexpoke@example.org>"
    CACHE STRING "Name and e-mail address of the packages' maintainer")

# Installs SOURCE as NAME.gz into DESTINATION, compressed as Debian wants
# manual pages and changelogs: gzip -9, and -n keeps the name and time stamp
# out, so the same text gives the same bytes. Without gzip, installs it
# uncompressed as NAME.
find_program(HEXPOKE_GZIP gzip)
function(hexpoke_install_gzipped source name destination)
  if(HEXPOKE_GZIP)
    add_custom_command(
      OUTPUT ${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${name}
      COMMAND ${HEXPOKE_GZIP} -9 -n -f ${name}
      DEPENDS ${source}
      COMMENT "Compressing ${source}"
      VERBATIM)
    add_custom_target(gzip_${name} ALL DEPENDS ${name}.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
  endif()
endfunction()

# The licence as a Debian copyright file in the machine-readable format: the
# holder from the copyright line of LICENSE, and its text from "Permission"
# on as the Expat licence (the MIT licence's name there), each line indented
# by one blank and each blank line written as " .".
function(hexpoke_configure_copyright output)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE license)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" line "${license}")
  set(HEXPOKE_COPYRIGHT "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Permission is hereby granted.*[^\n]" text "${license}")
  if(NOT HEXPOKE_COPYRIGHT OR NOT text)
    message(FATAL_ERROR "LICENSE has no \"Copyright (c)\" line or no \"Permission is hereby granted\" text")
  endif()
  string(REPLACE "\n\n" "\n.\n" text "${text}")
  string(REPLACE "\n" "\n " HEXPOKE_LICENSE_TEXT " ${text}")
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/copyright.in ${output} @ONLY)
endfunction()

# The Windows package is read on Windows, without man and with Notepad: its
# texts for reading go in as cmake/windows-text.cmake writes them, the manual
# pages rendered as plain text. The files that the examples patch are
# installed byte for byte: their scripts name the bytes by address.
function(hexpoke_install_windows_text source name destination)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/windows-text/${destination}/${name})
  set(render)
  if(source MATCHES "\\.1$")
    set(render -DGROFF=${HEXPOKE_GROFF})
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/${source} -DOUTPUT=${output} ${render}
            -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows-text.cmake
    DEPENDS ${source} cmake/windows-text.cmake
    COMMENT "Writing ${destination}/${name} for Windows"
    VERBATIM)
  string(MAKE_C_IDENTIFIER "windows_text_${destination}_${name}" target)
  add_custom_target(${target} ALL DEPENDS ${output})
  install(FILES ${output} DESTINATION ${destination})
endfunction()

if(WIN32)
  find_program(HEXPOKE_GROFF groff)
  if(NOT HEXPOKE_GROFF)
    message(FATAL_ERROR "groff renders the manual pages for the Windows package: apt-get install groff-base")
  endif()
  install(TARGETS ${HEXPOKE_PROGRAMS} RUNTIME DESTINATION .)
  # The README and the news of the .zip are written for a Windows user: the
  # repository's README.md starts with building on Linux, and NEWS is the
  # Debian changelog.
  hexpoke_install_windows_text(doc/windows-readme.txt README.txt .)
  hexpoke_install_windows_text(LICENSE LICENSE.txt .)
  hexpoke_install_windows_text(doc/windows-news.txt NEWS.txt .)
  foreach(program IN LISTS HEXPOKE_PROGRAMS)
    hexpoke_install_windows_text(doc/${program}.1 ${program}.txt .)
  endforeach()
  install(DIRECTORY examples DESTINATION . PATTERN README.md EXCLUDE PATTERN *.hxp EXCLUDE)
  file(GLOB_RECURSE example_texts RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
       examples/README.md examples/*.hxp)
  foreach(text IN LISTS example_texts)
    get_filename_component(directory ${text} DIRECTORY)
    get_filename_component(name ${text} NAME)
    hexpoke_install_windows_text(${text} ${name} ${directory})
  endforeach()
else()
  install(TARGETS ${HEXPOKE_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The compilers' version notes (the .comment section) are no part of a
  # program, and Debian's packages leave them out; strip keeps them.
  if(CMAKE_OBJCOPY)
    foreach(program IN LISTS HEXPOKE_PROGRAMS)
      install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)")
    endforeach()
  endif()

  foreach(program IN LISTS HEXPOKE_PROGRAMS)
    hexpoke_install_gzipped(doc/${program}.1 ${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
  endforeach()

  hexpoke_configure_copyright(${CMAKE_CURRENT_BINARY_DIR}/copyright)
  install(FILES README.md ${CMAKE_CURRENT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # NEWS is written as a Debian changelog; a package whose version has no
  # Debian revision (1.04, not 1.04-1) is native and names it changelog.gz.
  hexpoke_install_gzipped(NEWS changelog ${CMAKE_INSTALL_DOCDIR})
  install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
endif()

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
  "(Shift_JIS, with ANSI colours)."
  "."
  "hxp, its companion for shells and CI, makes a patch script from two"
  "versions of a file or a folder, checks whether a script fits without"
  "writing, applies it, and writes the script that reverts it, with exit"
  "statuses and English diagnostics.")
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
