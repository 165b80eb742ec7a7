# Builds the web page's WebAssembly with Debian's Emscripten (the `web` preset,
# or scripts/build-web.sh): Emscripten's own CMake platform file, plus the
# folder where scripts/install-deps.sh builds zlib and libdeflate for
# WebAssembly from Debian's source packages.
set(TARNWICK_EMSCRIPTEN_ROOT /usr/share/emscripten)
if(NOT EXISTS ${TARNWICK_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)
  message(FATAL_ERROR "Emscripten was not found in ${TARNWICK_EMSCRIPTEN_ROOT}: the web build needs the Debian "
                      "package emscripten (bash scripts/install-deps.sh web installs it and builds zlib and "
                      "libdeflate for WebAssembly).")
endif()
include(${TARNWICK_EMSCRIPTEN_ROOT}/cmake/Modules/Platform/Emscripten.cmake)

set(TARNWICK_WASM_PREFIX /usr/local/wasm32-emscripten)
list(APPEND CMAKE_FIND_ROOT_PATH ${TARNWICK_WASM_PREFIX})

# Emscripten's JavaScript optimizer, run when linking, needs Debian's acorn
# module, which a node that is not Debian's does not find by itself.
set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
