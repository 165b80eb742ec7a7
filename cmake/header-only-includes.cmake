# MinGW must not search /usr/include (it holds the Linux C library's headers), yet the
# header-only libraries that Debian ships live there. Link just their folders into a
# private include directory of the build tree. TARNWICK_HEADER_ONLY_LIBRARIES
# (folder:Debian package) names those the build uses; all of them by default.
# The same holds for Emscripten, whose own C library must come first.
set(TARNWICK_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)
file(MAKE_DIRECTORY ${TARNWICK_HEADER_ONLY_DIR})
if(NOT DEFINED TARNWICK_HEADER_ONLY_LIBRARIES)
  set(TARNWICK_HEADER_ONLY_LIBRARIES CLI:libcli11-dev doctest:doctest-dev nlohmann:nlohmann-json3-dev stb:libstb-dev)
endif()
foreach(entry IN LISTS TARNWICK_HEADER_ONLY_LIBRARIES)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 library)
  list(GET entry 1 debian_package)
  if(NOT EXISTS /usr/include/${library})
    message(FATAL_ERROR "/usr/include/${library} is missing: install the Debian package ${debian_package} "
                        "(bash scripts/install-deps.sh all)")
  endif()
  if(NOT EXISTS ${TARNWICK_HEADER_ONLY_DIR}/${library})
    file(CREATE_LINK /usr/include/${library} ${TARNWICK_HEADER_ONLY_DIR}/${library} SYMBOLIC)
  endif()
endforeach()
