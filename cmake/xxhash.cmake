# xxHash, for the fingerprints of files (src/patch/fingerprint.cc). Its functions are compiled in from the
# header of the system's package (Debian: libxxhash-dev), so that no library
# comes along. The header is copied into the build tree: a cross build must
# not search the build machine's /usr/include as a whole.
find_file(HEXPOKE_XXHASH_HEADER xxhash.h
  PATHS /usr/include /usr/local/include
  NO_CMAKE_FIND_ROOT_PATH)
if(NOT HEXPOKE_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: install xxHash's header (Debian: apt-get install libxxhash-dev)")
endif()
set(HEXPOKE_XXHASH_INCLUDE_DIR ${CMAKE_CURRENT_BINARY_DIR}/xxhash)
configure_file(${HEXPOKE_XXHASH_HEADER} ${HEXPOKE_XXHASH_INCLUDE_DIR}/xxhash.h COPYONLY)
