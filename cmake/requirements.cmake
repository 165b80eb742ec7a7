# A missing prerequisite stops the configuration with the package that brings
# it (scripts/install-deps.sh installs them all), never a silently smaller build.
function(tarnwick_require package debian_package)
  find_package(${package} ${ARGN} QUIET)
  if(NOT ${package}_FOUND)
    message(FATAL_ERROR "${package} was not found. Install the Debian package ${debian_package} "
                        "(bash scripts/install-deps.sh all installs everything the build needs).")
  endif()
endfunction()

if(NOT WIN32)
  if(TARNWICK_BUILD_CLI)
    tarnwick_require(nlohmann_json nlohmann-json3-dev)
    tarnwick_require(CLI11 libcli11-dev CONFIG)
  endif()
  if(TARNWICK_BUILD_TESTS)
    tarnwick_require(GTest libgtest-dev)
    tarnwick_require(OpenSSL libssl-dev)
  endif()
  if(TARNWICK_BUILD_BENCH)
    tarnwick_require(benchmark libbenchmark-dev)
  endif()
endif()
