# MinGW must not search /usr/include (it holds the Linux C library's headers), yet the
# header-only libraries that Debian ships live there. Link just their folders into a
# private include directory of the build tree.
set(TARNWICK_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${TARNWICK_HEADER_ONLY_DIR})
foreach(library CLI doctest nlohmann)
  if(EXISTS /usr/include/${library} AND NOT EXISTS ${TARNWICK_HEADER_ONLY_DIR}/${library})
    file(CREATE_LINK /usr/include/${library} ${TARNWICK_HEADER_ONLY_DIR}/${library} SYMBOLIC)
  endif()
endforeach()
