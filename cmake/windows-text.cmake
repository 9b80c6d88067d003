# Writes a text of the Windows .zip so that Notepad of every Windows version
# shows it as it is:
#
#   cmake -DSOURCE=in -DOUTPUT=out [-DGROFF=/usr/bin/groff] -P windows-text.cmake
#
# With GROFF, SOURCE is a manual page and is rendered as plain text: no bold
# or underline, which would read as stray characters, no hyphenation, which
# would split words such as option names, and lines not stretched to the
# margin, with the register W set, so that the page puts what holds on
# Windows first; else it is taken as it is, a Markdown link to ../README.md
# made one to ../README.txt. The lines end in
# CR LF, which Notepad before Windows 10 needs to see lines at all. A text
# that holds more than ASCII starts with the UTF-8 byte-order mark: without
# it, Notepad of Windows 7 and 8.1 may take UTF-8 for the ANSI code page.
cmake_minimum_required(VERSION 3.20)

if(GROFF)
  # -k: the page is UTF-8 (preconv reads its coding line). The request
  # before the page sets the lines flush left, as the man macros leave it.
  set(preamble ${OUTPUT}.preamble)
  file(WRITE ${preamble} ".ad l\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8
            ${GROFF} -k -man -rHY=0 -rW=1 -Tutf8 -P-cbou ${preamble} ${SOURCE}
    OUTPUT_VARIABLE text
    RESULT_VARIABLE status)
  file(REMOVE ${preamble})
  if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "groff could not render ${SOURCE}")
  endif()
else()
  file(READ ${SOURCE} text)
endif()

# The README beside the examples is README.txt in the .zip, and a link to
# one of its sections goes to the file.
string(REGEX REPLACE "\\(\\.\\./README\\.md(#[^)]*)?\\)" "(../README.txt)" text "${text}")

string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(REGEX MATCH "[^\t\r\n -~]" non_ascii "${text}")
if(non_ascii)
  string(ASCII 239 187 191 bom)  # EF BB BF
  set(text "${bom}${text}")
endif()
file(WRITE ${OUTPUT} "${text}")
